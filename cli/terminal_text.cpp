#include "cli/terminal_text.h"

#include "base/utf8.h"

namespace glossmill {
namespace {

void AppendEscapedByte(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

}  // namespace

void AppendTerminalLine(std::string& out, std::string_view line) {
  out.reserve(out.size() + line.size() + 1);
  for (size_t i = 0; i < line.size();) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    size_t length = Utf8SequenceLength(line, i);
    // A C1 control U+0080-U+009F is the two bytes C2 80 to C2 9F.
    const bool c1_control = length == 2 && byte == 0xC2 &&
                            static_cast<unsigned char>(line[i + 1]) < 0xA0;
    if (length == 0) {
      // One byte only: a valid character may start at the next.
      AppendEscapedByte(out, byte);
      length = 1;
    } else if (byte < 0x20 || byte == 0x7F || c1_control) {
      for (size_t k = 0; k < length; ++k) {
        AppendEscapedByte(out, static_cast<unsigned char>(line[i + k]));
      }
    } else if (byte == '\\') {
      out += "\\\\";
    } else {
      out.append(line.substr(i, length));
    }
    i += length;
  }
  out += '\n';
}

}  // namespace glossmill
