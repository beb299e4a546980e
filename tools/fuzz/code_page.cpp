// The code-page boundary, fed arbitrary bytes, both ways:
//  - encode (operator's UTF-8 to the database's code page) either refuses
//    with DbError or returns bytes that decode back to exactly the input,
//    and never puts a '?' where the input had none (a stand-in character
//    could match another vendor's code);
//  - decode (database bytes to the screen) never throws and always gives
//    valid UTF-8.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "db/CodePage.h"
#include "db/DbError.h"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || i + length > text.size()) return false;
        std::uint32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::size_t questionMarks(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += c == '?';
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const db::CodePage cp950("CP950");
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string shown = cp950.decode(input);  // as bytes from the database
    require(validUtf8(shown), "decode gives valid UTF-8");

    std::string bytes;
    try {
        bytes = cp950.encode(input);  // as text the operator typed
    } catch (const db::DbError&) {
        return 0;  // refused, as it must be for text the code page cannot hold
    }
    require(validUtf8(input), "only valid UTF-8 is accepted");
    require(questionMarks(bytes) == questionMarks(input), "no '?' stands in for a character");
    require(cp950.decode(bytes) == input, "decode(encode(x)) == x");
    return 0;
}
