#pragma once

#include <optional>
#include <string_view>

namespace kestrova {

// The coarse kind of one found item, guessed from its name. The first nine cases line up, by
// position and name, with the kind filters of the query language.
enum class ResultKind { folder, image, video, audio, document, pdf, application, archive, developer, diskImage, other };

// The display name of a kind ("Disk Image").
std::string_view resultKindName(ResultKind kind);
// The kind whose display name is `name`, or nothing.
std::optional<ResultKind> resultKindFromName(std::string_view name);

}  // namespace kestrova
