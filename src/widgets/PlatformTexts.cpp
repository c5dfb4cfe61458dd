/*
 * Rewrites texts that name another desktop's parts in this desktop's words by applying a fixed
 * table of replacements in order, each one working on what the earlier ones left.
 */
#include "widgets/PlatformTexts.h"

#include <QRegularExpression>
#include <utility>

namespace kestrova {

QString PlatformTexts::adapt(const QString& text) {
    // Longer phrases first, so that "This Mac" is not caught by "Mac".
    static const std::pair<QString, QString> table[] = {
        {QStringLiteral("Spotlight Search"), QStringLiteral("Search Everywhere")},
        {QStringLiteral("This Mac"), QStringLiteral("This Computer")},
        {QStringLiteral("Full Mac"), QStringLiteral("Full Computer")},
        {QStringLiteral("your Mac"), QStringLiteral("your computer")},
        {QStringLiteral("Finder"), QStringLiteral("File Manager")},
        {QStringLiteral("Mac"), QStringLiteral("computer")},
        {QStringLiteral("⇧⌘"), QStringLiteral("Ctrl+Shift+")},
        {QStringLiteral("⌘"), QStringLiteral("Ctrl+")},
        {QStringLiteral("⇧"), QStringLiteral("Shift+")},
        {QStringLiteral("⌥"), QStringLiteral("Alt+")},
        {QStringLiteral("↵"), QStringLiteral("Return")},
        {QStringLiteral("⌫"), QStringLiteral("Backspace")},
        {QStringLiteral("⇥"), QStringLiteral("Tab")},
    };
    QString out = text;
    // Order matters for the key symbols too: "⇧⌘S" becomes "Ctrl+Shift+S" because the pair is
    // replaced before "⌘" and "⇧" alone could turn it into "Shift+Ctrl+S".
    for (const auto& [from, to] : table) {
        if (from == QStringLiteral("Mac")) {
            // Only the whole word: "Machine" and "Macro" stay as they are.
            static const QRegularExpression word(QStringLiteral("\\bMac\\b"));
            out.replace(word, to);
        } else {
            // Plain substring replacement, case-sensitive, of every occurrence; a text with no
            // table phrase comes back unchanged.
            out.replace(from, to);
        }
    }
    return out;
}

}  // namespace kestrova
