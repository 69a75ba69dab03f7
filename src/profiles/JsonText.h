// A small reader and writer of JSON text (RFC 8259) for the files the
// window and the batch tool share, such as presets. Plain C++ so that the
// batch tool reads them without Qt. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

struct TJsonMember;

struct TJsonValue {
  enum TKind { jkNull, jkBool, jkNumber, jkString, jkArray, jkObject };
  TKind Kind = jkNull;
  bool Bool = false;
  double Number = 0;
  std::string String;  // UTF-8
  std::vector<TJsonValue> Array;
  // Members in the order written; a name written twice keeps both, and
  // Find gives the last one, as most readers do.
  // (A member type of its own, not a pair: a pair of a type still being
  // defined is refused by some compilers.)
  std::vector<TJsonMember> Object;

  // The member called name of an object; null for a missing name or a
  // value that is no object.
  const TJsonValue* Find(std::string_view name) const;
};

struct TJsonMember {
  std::string Name;
  TJsonValue Value;
};

// Reads a whole JSON text (one value, blanks around it allowed). None on an
// error, with error saying where and what ("line 3, column 7: expected ','
// or '}'"). Values nest at most 64 deep: deeper text is refused rather than
// read with unbounded recursion.
std::optional<TJsonValue> ParseJson(std::string_view text, std::string& error);

// text as a JSON string literal, quotes included, with '"', '\\' and the
// control characters escaped; other bytes are written as they are.
std::string JsonQuoted(std::string_view text);

}  // namespace vx
