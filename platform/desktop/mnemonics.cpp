/*
 * Builds Qt widget labels from plain titles by doubling '&'. label also marks the first letter or
 * digit not yet taken, kept lower-cased in a set shared across calls.
 */
#include "desktop/mnemonics.h"

namespace plat::desktop {

QString Mnemonics::label(const std::string& title) {
    QString text = QString::fromUtf8(title.data(), qsizetype(title.size()));
    QString out;
    bool marked = false;
    for (QChar c : text) {
        if (c == u'&') {
            out += QStringLiteral("&&");
            continue;
        }
        // Case is folded: after "Open" takes o, "options" is marked at p.
        QChar key = c.toLower();
        if (!marked && c.isLetterOrNumber() && !taken_.contains(key)) {
            taken_.insert(key);
            out += u'&';
            marked = true;
        }
        out += c;
    }
    return out;
}

QString plainLabel(const std::string& title) {
    QString text = QString::fromUtf8(title.data(), qsizetype(title.size()));
    text.replace(u'&', QStringLiteral("&&"));
    return text;
}

}  // namespace plat::desktop
