#include "db/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "db/DbError.h"

namespace db {

namespace {

// Owns one iconv handle for its lifetime; copying is barred because two owners would close the
// same handle twice.
class Iconv {
public:
    Iconv(const std::string& to, const std::string& from)
        : m_handle(iconv_open(to.c_str(), from.c_str())) {
        // iconv_open signals failure with -1, not null. Throwing here means the destructor does
        // not run, so the bad handle is never closed. The message names whichever side is not
        // UTF-8, as that is the code page in question.
        if (m_handle == reinterpret_cast<iconv_t>(-1)) {
            throw DbError("Code page " + (to == "UTF-8" ? from : to) +
                          " is not supported on this system");
        }
    }
    ~Iconv() { iconv_close(m_handle); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // One step of iconv; returns false at the first input it cannot convert.
    bool step(const char*& in, std::size_t& inLeft, std::string& out) {
        // A full buffer only ends the step, not the conversion: 1000 ASCII bytes bound for UTF-8
        // take four calls, of 256, 256, 256 and 232 bytes.
        char buffer[256];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        char* inPtr = const_cast<char*>(in);
        std::size_t rc = iconv(m_handle, &inPtr, &inLeft, &outPtr, &outLeft);
        // Saved at once, because the append below may allocate and change errno.
        int err = errno;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        in = inPtr;
        // E2BIG means the buffer is full and the caller should call again. Other errors, an
        // incomplete character at the end among them, stop with the input pointer on the offending
        // byte, after the output made so far has been kept.
        if (rc == static_cast<std::size_t>(-1) && err != E2BIG) return false;
        return true;
    }
    void reset() { iconv(m_handle, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t m_handle;
};

// Length of the UTF-8 sequence that starts with this byte, 1 for stray bytes.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Needs at least one byte, which the caller has as long as input is left.
std::string describeCharacter(std::string_view utf8) {
    auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[i]));
    };
    std::uint32_t cp = b(0);
    std::size_t n = utf8Length(static_cast<unsigned char>(utf8[0]));
    // A sequence cut short by the end of the text is reported by its lead byte alone, so the lines
    // below never read past the end.
    if (n > utf8.size()) n = 1;
    if (n == 2) cp = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    // For the bytes E5 BB A0 this gives 0x5000 | 0xEC0 | 0x20, which prints as U+5EE0.
    if (n == 3) cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if (n == 4)
        cp = ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
             (b(3) & 0x3Fu);
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
    return text;
}

}  // namespace

std::string wellFormedUtf8(std::string_view bytes) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    auto inRange = [&](std::size_t at, unsigned char low, unsigned char high) {
        return at < bytes.size() && byte(at) >= low && byte(at) <= high;
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const unsigned char lead = byte(at);
        // The second byte's range depends on the lead: it rules out overlong
        // forms, surrogates and code points past U+10FFFF.
        std::size_t length = 0;
        // Leads 0x80 to 0xC1 and 0xF5 to 0xFF match no branch and keep length 0, the mark of a
        // malformed byte.
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = inRange(at + 1, 0x80, 0xBF) ? 2 : 0;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            length = inRange(at + 1, low, high) && inRange(at + 2, 0x80, 0xBF) ? 3 : 0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            length = inRange(at + 1, low, high) && inRange(at + 2, 0x80, 0xBF) &&
                             inRange(at + 3, 0x80, 0xBF)
                         ? 4
                         : 0;
        }
        // Only one byte is skipped, so a good character after a broken one survives: E5 BB 41
        // gives U+FFFD twice, then "A".
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

namespace {

bool allAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

CodePage::CodePage(std::string name) : m_name(std::move(name)) {
    Iconv probe(m_name, "UTF-8");  // fail at set-up, not in the middle of an update
    // Most codes and names are ASCII: where the code page writes ASCII as
    // ASCII (code page 950 does, UTF-16 does not), such a text is its own
    // conversion, without a converter opened for it.
    std::string ascii;
    for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
    std::string out;
    const char* in = ascii.data();
    std::size_t left = ascii.size();
    bool whole = true;
    while (left > 0 && whole) whole = probe.step(in, left, out);
    m_asciiAsIs = whole && out == ascii;
}

namespace {

// The whole text converted, or nothing when some of it does not convert.
std::optional<std::string> convertedWhole(const std::string& to, const std::string& from,
                                          std::string_view text) {
    Iconv conv(to, from);
    std::string out;
    const char* in = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        if (!conv.step(in, left, out)) return std::nullopt;
    }
    const char* none = nullptr;
    std::size_t zero = 0;
    conv.step(none, zero, out);  // flush any shift state
    return out;
}

}  // namespace

std::string CodePage::encode(std::string_view utf8) const {
    if (m_asciiAsIs && allAscii(utf8)) return std::string(utf8);
    auto refuse = [&](std::string_view from) {
        return DbError("The text contains the character " + describeCharacter(from) +
                       ", which code page " + m_name + " cannot represent");
    };
    Iconv conv(m_name, "UTF-8");
    std::string out;
    const char* in = utf8.data();
    std::size_t left = utf8.size();
    while (left > 0) {
        if (!conv.step(in, left, out)) throw refuse(std::string_view(in, left));
    }
    const char* none = nullptr;
    std::size_t zero = 0;
    conv.step(none, zero, out);  // flush any shift state
    // glibc leaves out, without a word, a character that Unicode says may be
    // ignored (the tag characters) where the code page has no place for it:
    // "A001" and an invisible tag would bind as "A001". What is bound must
    // read back as what was typed; the first character that does not is the
    // one refused.
    if (convertedWhole("UTF-8", m_name, out) != utf8) {
        for (std::size_t at = 0; at < utf8.size();) {
            const std::size_t length =
                std::min(utf8Length(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
            const std::string_view character = utf8.substr(at, length);
            const std::optional<std::string> bytes = convertedWhole(m_name, "UTF-8", character);
            if (!bytes || convertedWhole("UTF-8", m_name, *bytes) != character)
                throw refuse(utf8.substr(at));
            at += length;
        }
        throw DbError("The text does not read back from code page " + m_name +
                      " as it was written");
    }
    return out;
}

std::string CodePage::decode(std::string_view bytes) const {
    if (m_asciiAsIs && allAscii(bytes)) return std::string(bytes);
    Iconv conv("UTF-8", m_name);
    std::string out;
    const char* in = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        if (!conv.step(in, left, out)) {
            out += "\xEF\xBF\xBD";
            ++in;
            --left;
            conv.reset();
        }
    }
    return out;
}

std::optional<std::string> CodePage::decodeExactly(std::string_view bytes) const {
    if (m_asciiAsIs && allAscii(bytes)) return std::string(bytes);
    std::optional<std::string> text = convertedWhole("UTF-8", m_name, bytes);
    if (!text || convertedWhole(m_name, "UTF-8", *text) != bytes) return std::nullopt;
    return text;
}

}  // namespace db
