// CoreFoundation strings: reference-counted UTF-8 text whose storage is wiped whenever it is
// given back, because a string read from a password field holds the password.
#include "corefoundation/cf_string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "cf_object.h"
#include "corefoundation/mac_roman.h"
#include "corefoundation/utf8.h"
#include "corefoundation/wiped_buffer.h"

namespace plat {
namespace {

// Text kept on the heap from the start (never in the string object itself), so that every
// byte it holds passes through the wiping allocator.
using StringStorage = WipedString;
constexpr std::size_t kInitialCapacity = 32;

}  // namespace
}  // namespace plat

struct CFStringObject : plat::CFObjectBase {
    CFStringObject();
    ~CFStringObject() override;

    plat::StringStorage text;    // UTF-8
    plat::StringStorage pascal;  // length byte and Mac OS Roman bytes; empty when none is held
    bool isMutable = false;
    CFIndex maxLength = 0;  // mutable strings: the most characters it may hold, 0 for no limit
};

namespace plat {
namespace {

// Every string alive, so that a stale or foreign reference is refused rather than followed.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<const CFStringObject*>& liveStrings() {
    static auto* strings = new std::unordered_set<const CFStringObject*>;
    return *strings;
}

CFStringObject* liveString(CFStringRef ref) {
    if (ref == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(registryMutex());
    return liveStrings().count(ref) ? const_cast<CFStringObject*>(ref) : nullptr;
}

// Stores the length-prefixed Mac OS Roman form of the string's text, when it has one that fits.
void addPascalForm(CFStringObject& string) {
    WipedString macRoman = wipedBuffer(string.text.size());
    if (!macRomanFromUtf8(std::string_view(string.text.data(), string.text.size()), macRoman))
        return;
    if (macRoman.size() > 255)
        return;
    string.pascal.push_back(static_cast<char>(macRoman.size()));
    string.pascal.append(macRoman.data(), macRoman.size());
}

CFStringObject* newString(std::string_view utf8) {
    auto* string = new CFStringObject;
    string->text.append(utf8.data(), utf8.size());
    return string;
}

}  // namespace

CFStringRef createString(std::string_view utf8, bool pascalForm) {
    if (!isValidUtf8(utf8))
        return nullptr;
    CFStringObject* string = newString(utf8);
    if (pascalForm)
        addPascalForm(*string);
    return string;
}

std::optional<std::string_view> stringText(CFStringRef ref) {
    CFStringObject* string = liveString(ref);
    if (!string)
        return std::nullopt;
    return std::string_view(string->text.data(), string->text.size());
}

}  // namespace plat

CFStringObject::CFStringObject() {
    text.reserve(plat::kInitialCapacity);
    pascal.reserve(plat::kInitialCapacity);
    std::lock_guard<std::mutex> lock(plat::registryMutex());
    plat::liveStrings().insert(this);
}

CFStringObject::~CFStringObject() {
    std::lock_guard<std::mutex> lock(plat::registryMutex());
    plat::liveStrings().erase(this);
}

// Interned constants: one immortal string per text for the whole run, from any thread.
CFStringRef CFStringMakeConstant(const char* utf8) {
    if (utf8 == nullptr || !plat::isValidUtf8(utf8))
        return nullptr;
    static std::mutex mutex;
    static auto* constants = new std::map<std::string, CFStringRef, std::less<>>;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = constants->find(std::string_view(utf8));
    if (found != constants->end())
        return found->second;
    CFStringRef constant = plat::createString(utf8, true);
    plat::cfBase(constant)->immortal = true;
    constants->emplace(utf8, constant);
    return constant;
}

// A new empty mutable string that may hold up to maxLength characters (0: no limit).
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex maxLength) {
    if (maxLength < 0)
        return nullptr;
    auto* string = new CFStringObject;
    string->isMutable = true;
    string->maxLength = maxLength;
    return string;
}

// A new string from a zero-terminated UTF-8 or Mac OS Roman byte string.
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cString,
                                      CFStringEncoding encoding) {
    if (cString == nullptr)
        return nullptr;
    if (encoding == kCFStringEncodingUTF8)
        return plat::createString(cString);
    if (encoding != kCFStringEncodingMacRoman)
        return nullptr;
    plat::WipedString utf8 = plat::wipedBuffer(3 * std::strlen(cString));
    if (!plat::utf8FromMacRoman(cString, utf8))
        return nullptr;
    return plat::createString(std::string_view(utf8.data(), utf8.size()));
}

// Appends a copy of appended; an append beyond the string's length limit leaves it unchanged.
void CFStringAppend(CFMutableStringRef theString, CFStringRef appended) {
    CFStringObject* target = plat::liveString(theString);
    CFStringObject* source = plat::liveString(appended);
    if (!target || !source || !target->isMutable)
        return;
    if (target->maxLength > 0) {
        std::size_t total = plat::countCharacters({target->text.data(), target->text.size()}) +
                            plat::countCharacters({source->text.data(), source->text.size()});
        if (total > std::size_t(target->maxLength))
            return;
    }
    if (target == source) {
        plat::StringStorage copy;
        copy.reserve(std::max(source->text.size(), plat::kInitialCapacity));
        copy.append(source->text);
        target->text.append(copy);
    } else {
        target->text.append(source->text);
    }
    // Any length-prefixed form no longer matches the text.
    target->pascal.clear();
}

// The number of characters (code points).
CFIndex CFStringGetLength(CFStringRef theString) {
    auto text = plat::stringText(theString);
    return text ? CFIndex(plat::countCharacters(*text)) : 0;
}

// The whole text with a zero byte, all or nothing: the caller's buffer is written only when
// everything fits and every character has a form in the encoding.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    auto text = plat::stringText(theString);
    if (!text || buffer == nullptr || bufferSize <= 0)
        return false;
    plat::WipedString converted = plat::wipedBuffer(text->size());
    if (encoding == kCFStringEncodingUTF8) {
        converted.append(text->data(), text->size());
    } else if (encoding != kCFStringEncodingMacRoman || !plat::macRomanFromUtf8(*text, converted)) {
        return false;
    }
    if (converted.size() + 1 > std::size_t(bufferSize))
        return false;
    std::memcpy(buffer, converted.data(), converted.size());
    buffer[converted.size()] = '\0';
    return true;
}

// Mac OS Roman.
CFStringEncoding CFStringGetSystemEncoding() {
    return kCFStringEncodingMacRoman;
}

// The length-prefixed Mac OS Roman form kept by constants and bundle strings, or null.
ConstStr255Param CFStringGetPascalStringPtr(CFStringRef theString, CFStringEncoding encoding) {
    CFStringObject* string = plat::liveString(theString);
    if (!string || encoding != kCFStringEncodingMacRoman || string->pascal.empty())
        return nullptr;
    return reinterpret_cast<ConstStr255Param>(string->pascal.data());
}
