/*
 * A recursive-descent JSON reader and a string quoter. ParseJson builds a TJsonReader over the
 * text, and ReadDocument reads one value, then requires that only blanks remain. ReadValue picks
 * ReadObject, ReadArray, ReadString, ReadNumber or a literal word from the first character, and
 * the object and array readers call back into ReadValue one level deeper. Every reader advances
 * the shared position pos_ and reports a problem through Fail, returning false. The false return
 * unwinds to ReadDocument, which turns pos_ into a line and column. Find looks up object members,
 * and JsonQuoted writes text back as an escaped literal.
 */
#include "profiles/JsonText.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vx {

namespace {

// The top value has depth 0 and each object or array level adds 1. ReadValue refuses a value
// deeper than this, so the recursion stays bounded whatever the input.
constexpr int JsonDepthLimit = 64;

// Each reader is used once: it holds only a view of the text, so the text must outlive it, as it
// does within the single ParseJson call.
class TJsonReader {
 public:
  explicit TJsonReader(std::string_view text) : text_(text) {}

  std::optional<TJsonValue> ReadDocument(std::string& error) {
    TJsonValue value;
    SkipBlanks();
    if (ReadValue(value, 0)) {
      SkipBlanks();
      if (pos_ == text_.size()) return value;
      Fail("text after the end of the value");
    }
    error = Where() + ": " + problem_;
    return std::nullopt;
  }

 private:
  // Only the first problem is kept, so a later Fail cannot replace the message recorded where
  // reading stopped. It always returns false so that callers can write return Fail(...).
  bool Fail(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
    return false;
  }

  // "line L, column C" of the position the reading stopped at.
  std::string Where() const {
    int line = 1, column = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

  void SkipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // substr clamps at the end, so a word cut short by the end of the text compares unequal instead
  // of reading past it.
  bool TakeWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ReadValue(TJsonValue& value, int depth) {
    if (depth > JsonDepthLimit) return Fail("values nested too deep");
    if (pos_ >= text_.size()) return Fail("the text ends where a value was expected");
    const char c = text_[pos_];
    if (c == '{') return ReadObject(value, depth);
    if (c == '[') return ReadArray(value, depth);
    if (c == '"') {
      value.Kind = TJsonValue::jkString;
      return ReadString(value.String);
    }
    if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber(value);
    // "tru" matches neither word and falls through to "expected a value". Only "true" starts with
    // 't', so c tells the two words apart.
    if (TakeWord("true") || TakeWord("false")) {
      value.Kind = TJsonValue::jkBool;
      value.Bool = c == 't';
      return true;
    }
    if (TakeWord("null")) {
      value.Kind = TJsonValue::jkNull;
      return true;
    }
    return Fail("expected a value");
  }

  // "{}" returns at once. "{,}" fails asking for a member name, and duplicate names are all
  // appended in the order written.
  bool ReadObject(TJsonValue& value, int depth) {
    value.Kind = TJsonValue::jkObject;
    ++pos_;  // '{'
    SkipBlanks();
    if (Take('}')) return true;
    while (true) {
      SkipBlanks();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a member name in double quotes");
      std::string name;
      if (!ReadString(name)) return false;
      SkipBlanks();
      if (!Take(':')) return Fail("expected ':' after a member name");
      SkipBlanks();
      TJsonValue member;
      if (!ReadValue(member, depth + 1)) return false;
      value.Object.push_back({std::move(name), std::move(member)});
      SkipBlanks();
      if (Take('}')) return true;
      if (!Take(',')) return Fail("expected ',' or '}'");
    }
  }

  // "[1,]" fails with "expected a value", because after the ',' the loop tries to read a value at
  // ']'.
  bool ReadArray(TJsonValue& value, int depth) {
    value.Kind = TJsonValue::jkArray;
    ++pos_;  // '['
    SkipBlanks();
    if (Take(']')) return true;
    while (true) {
      SkipBlanks();
      TJsonValue item;
      if (!ReadValue(item, depth + 1)) return false;
      value.Array.push_back(std::move(item));
      SkipBlanks();
      if (Take(']')) return true;
      if (!Take(',')) return Fail("expected ',' or ']'");
    }
  }

  // The grammar is checked before converting. A leading "0" takes no further digits, so in "[01]"
  // the number ends at "0" and the array then fails with "expected ',' or ']'".
  bool ReadNumber(TJsonValue& value) {
    const std::size_t start = pos_;
    Take('-');
    if (Take('0')) {
    } else if (pos_ < text_.size() && text_[pos_] >= '1' && text_[pos_] <= '9') {
      SkipDigits();
    } else {
      return Fail("expected a digit");
    }
    if (Take('.')) {
      if (!SkipDigits()) return Fail("expected a digit after '.'");
    }
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!SkipDigits()) return Fail("expected a digit in the exponent");
    }
    // Read whatever the locale's decimal point is: the window runs in the
    // user's locale, where strtod would stop at the '.' of "0.98".
    const std::string_view number = text_.substr(start, pos_ - start);
    // Only the span checked above is converted. A value beyond the range of double, such as
    // "1e400", gives result_out_of_range.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value.Number);
    if (error != std::errc() || end != number.data() + number.size()) {
      // Rewinding makes the error position point at the number's first character.
      pos_ = start;
      return Fail(error == std::errc::result_out_of_range ? "a number too large or too small to be read" :
                                                            "expected a number");
    }
    value.Kind = TJsonValue::jkNumber;
    return true;
  }

  // This returns whether at least one digit was taken, which is how "1." and "1e" are refused.
  bool SkipDigits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  // For example, 0xE9 is below 0x800 and gives the two bytes 0xC3 0xA9.
  static void AppendUtf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // The length is checked before the loop, so it never reads past the end. Both letter cases are
  // accepted: "00e9" and "00E9" both give 0xE9.
  bool ReadHex4(std::uint32_t& code) {
    if (pos_ + 4 > text_.size()) return Fail("expected four hexadecimal digits after \\u");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return Fail("expected four hexadecimal digits after \\u");
    }
    return true;
  }

  // pos_ must sit on the opening quote. Bytes of 0x80 and above are copied unchanged, so UTF-8
  // text passes through as it is.
  bool ReadString(std::string& out) {
    ++pos_;  // '"'
    while (true) {
      if (pos_ >= text_.size()) return Fail("a text in double quotes is not closed");
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        // Stepping back makes the error position name the control character itself.
        --pos_;
        return Fail("a control character inside a text (write it as an escape)");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return Fail("a text in double quotes is not closed");
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = 0;
          if (!ReadHex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!TakeWord("\\u") || !ReadHex4(low) || low < 0xDC00 || low > 0xDFFF)
              return Fail("a \\u escape of a first surrogate without its second");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return Fail("a \\u escape of a second surrogate alone");
          }
          AppendUtf8(code, out);
          break;
        }
        default:
          // The position steps back to the escape letter so that the error names it.
          --pos_;
          return Fail("an unknown escape in a text");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string problem_;
};

}  // namespace

// The search runs from the end, so with duplicate names the last one written wins.
const TJsonValue* TJsonValue::Find(std::string_view name) const {
  if (Kind != jkObject) return nullptr;
  for (auto member = Object.rbegin(); member != Object.rend(); ++member)
    if (member->Name == name) return &member->Value;
  return nullptr;
}

// error is written only on failure.
std::optional<TJsonValue> ParseJson(std::string_view text, std::string& error) {
  return TJsonReader(text).ReadDocument(error);
}

std::string JsonQuoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace vx
