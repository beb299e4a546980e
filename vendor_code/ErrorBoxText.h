#pragma once

#include <string>

namespace vendor_code {

// The error box's text for a failure's message: "." appended when the
// message is not empty and its last byte sorts after "." (unsigned), so a
// message ending in a letter, a digit, "?", ":" or a Chinese character gets
// a full stop and one ending in ".", "!", ")", "," or a blank does not. Here
// rather than beside the box, so that whatever tells the operator in
// advance what the box would say says it in the same words.
inline std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

}  // namespace vendor_code
