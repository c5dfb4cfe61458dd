#pragma once

#include "core/search/ResultKind.h"

#include <QString>
#include <array>
#include <optional>

namespace kestrova {

// A kind filter of the query language, in this order.
enum class SearchFilterKind { folder, image, video, audio, document, pdf, application, archive, developer };

// Every kind filter, in order.
inline constexpr std::array<SearchFilterKind, 9> kAllSearchFilterKinds = {
    SearchFilterKind::folder,   SearchFilterKind::image,       SearchFilterKind::video,
    SearchFilterKind::audio,    SearchFilterKind::document,    SearchFilterKind::pdf,
    SearchFilterKind::application, SearchFilterKind::archive, SearchFilterKind::developer};

// The raw value of a kind filter: its case name ("pdf").
QString searchFilterKindName(SearchFilterKind kind);
// The result kind of the same name, the one a kind filter keeps.
ResultKind resultKindOf(SearchFilterKind kind);

}  // namespace kestrova
