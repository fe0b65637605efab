#include "desktop/password_handover.h"

#include <string.h>

#include <string_view>

#include "corefoundation/utf8.h"

namespace plat::desktop {

namespace {

// Up to four bytes of one character, on the stack and wiped by the caller.
struct CharacterBytes {
    char data[4];
    std::size_t length = 0;
    void push_back(char c) { data[length++] = c; }
};

}  // namespace

SecureText takeFieldText(QLineEdit& field) {
    SecureText text;
    {
        // A copy of a QString shares its buffer: typed is the field's own text, not a copy of
        // its characters.
        const QString typed = field.text();
        const QChar* chars = typed.constData();
        const qsizetype count = typed.size();
        CharacterBytes bytes;
        for (qsizetype i = 0; i < count; ++i) {
            char32_t code = chars[i].unicode();
            if (QChar::isHighSurrogate(code) && i + 1 < count &&
                QChar::isLowSurrogate(chars[i + 1].unicode())) {
                code = QChar::surrogateToUcs4(chars[i], chars[i + 1]);
                ++i;
            } else if (QChar::isSurrogate(code)) {
                code = 0xFFFD;
            }
            bytes.length = 0;
            appendUtf8(bytes, code);
            text.append(std::string_view(bytes.data, bytes.length));
        }
        explicit_bzero(bytes.data, sizeof bytes.data);
        // The buffer the field and typed share: its characters, wiped in place.
        if (count > 0)
            explicit_bzero(const_cast<QChar*>(chars), std::size_t(count) * sizeof(QChar));
    }
    // setText rather than clear: clear() would record the removed characters for undo, while a
    // new text drops the undo history.
    field.setText(QString());
    return text;
}

}  // namespace plat::desktop
