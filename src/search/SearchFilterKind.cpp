/*
 * Maps a kind filter to its case name and to a result kind, both through the enum's integer value,
 * so the name table must keep the enum's order.
 */
#include "search/SearchFilterKind.h"

namespace kestrova {

QString searchFilterKindName(SearchFilterKind kind) {
    static const char* const names[] = {"folder", "image",       "video",   "audio",    "document",
                                        "pdf",    "application", "archive", "developer"};
    return QString::fromLatin1(names[int(kind)]);
}

ResultKind resultKindOf(SearchFilterKind kind) { return ResultKind(int(kind)); }

}  // namespace kestrova
