// Build helper: turns a manual page (the small part of the man macros that
// our pages use) into a C++ header holding the same text as plain lines, so
// that a program's --help prints its manual page and the two never differ.
//
//   vexlune-mantext PAGE.1 OUTPUT.h IDENTIFIER VERSION
//
// The header defines, in namespace vx::manual, IDENTIFIER (the whole page)
// and IDENTIFIER##Synopsis (the SYNOPSIS section, for usage errors).
// Text lines are kept as written (no refilling), indented by where they
// stand: section bodies by 2, the body of a tagged paragraph by 6, a
// relative indent (.RS) by 4 more. Unknown requests are an error, so a page
// cannot use something that --help would silently lose.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Font changes and the escapes our pages use, as plain text.
std::string PlainText(const std::string& line, const std::string& version) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '@' && line.compare(i, 17, "@VEXLUNE_VERSION@") == 0) {
      out += version;
      i += 16;
      continue;
    }
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    const char c = line[++i];
    if (c == 'f') {  // \fB, \fI, \fR, \fP
      ++i;
      continue;
    }
    if (c == '-' || c == 'e' || c == ' ' || c == '&') {
      if (c == '-') out += '-';
      if (c == 'e') out += '\\';
      if (c == ' ') out += ' ';
      continue;
    }
    if (c == '(' && i + 2 < line.size()) {
      const std::string name = line.substr(i + 1, 2);
      i += 2;
      if (name == "aq")
        out += '\'';
      else if (name == "dq")
        out += '"';
      else if (name == "em")
        out += "--";
      else
        throw std::runtime_error("unknown escape \\(" + name);
      continue;
    }
    throw std::runtime_error(std::string("unknown escape \\") + c);
  }
  return out;
}

// The arguments of a request line, quotes removed.
std::vector<std::string> Arguments(const std::string& rest) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i >= rest.size()) break;
    std::string arg;
    if (rest[i] == '"') {
      for (++i; i < rest.size() && rest[i] != '"'; ++i) arg += rest[i];
      ++i;
    } else {
      for (; i < rest.size() && rest[i] != ' '; ++i) arg += rest[i];
    }
    args.push_back(arg);
  }
  return args;
}

struct TPage {
  std::string Text, Synopsis;
  std::string Section;
  int Indent = 2, Relative = 0;
  bool Tag = false;  // the next text line is a tagged paragraph's tag

  void Blank() {
    if (!Text.empty() && Text.compare(Text.size() - 2, 2, "\n\n") != 0) Add("");
  }
  void Add(const std::string& line) {
    std::string out = line.empty() ? "" : std::string(Tag ? 2 + Relative : Indent + Relative, ' ') + line;
    Text += out + "\n";
    if (Section == "SYNOPSIS" && !line.empty()) Synopsis += out + "\n";
    if (Tag) {
      Tag = false;
      Indent = 6;
    }
  }
};

std::string Convert(std::istream& in, const std::string& version) {
  TPage page;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    try {
      if (line.empty() || line[0] != '.') {
        page.Add(PlainText(line, version));
        continue;
      }
      const std::size_t space = line.find(' ');
      const std::string request = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
      const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
      if (request == "\\\"" || request == "TH" || request == "br" || request == "nf" || request == "fi" ||
          request == "EX" || request == "EE") {
        continue;
      } else if (request == "SH") {
        page.Blank();
        page.Section = PlainText(rest, version);
        if (page.Section.size() > 1 && page.Section.front() == '"') page.Section = Arguments(rest)[0];
        page.Text += page.Section + "\n";
        page.Indent = 2;
        page.Relative = 0;
      } else if (request == "PP" || request == "P" || request == "LP") {
        page.Blank();
        page.Indent = 2;
      } else if (request == "sp") {
        page.Add("");
      } else if (request == "TP") {
        page.Tag = true;
      } else if (request == "TQ") {
        page.Tag = true;
      } else if (request == "RS") {
        page.Relative += 4;
      } else if (request == "RE") {
        page.Relative = page.Relative >= 4 ? page.Relative - 4 : 0;
      } else if (request == "B" || request == "I") {
        std::string text;
        for (const std::string& arg : Arguments(rest)) text += (text.empty() ? "" : " ") + arg;
        page.Add(PlainText(text, version));
      } else if (request == "BR" || request == "IR" || request == "RB" || request == "RI" || request == "BI" ||
                 request == "IB") {
        std::string text;
        for (const std::string& arg : Arguments(rest)) text += arg;
        page.Add(PlainText(text, version));
      } else {
        throw std::runtime_error("unknown request ." + request);
      }
    } catch (const std::exception& error) {
      throw std::runtime_error("line " + std::to_string(number) + ": " + error.what());
    }
  }
  return page.Text + "\x1f" + page.Synopsis;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: vexlune-mantext PAGE.1 OUTPUT.h IDENTIFIER VERSION\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "vexlune-mantext: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string both;
  try {
    both = Convert(in, argv[4]);
  } catch (const std::exception& error) {
    std::cerr << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  const std::size_t split = both.find('\x1f');
  const std::string id = argv[3];
  std::ostringstream header;
  header << "// Made at build time from the manual page " << argv[1] << ".\n#pragma once\n\n"
         << "namespace vx::manual {\n\n"
         << "inline constexpr char " << id << "[] = R\"VXMAN(" << both.substr(0, split) << ")VXMAN\";\n\n"
         << "inline constexpr char " << id << "Synopsis[] = R\"VXMAN(" << both.substr(split + 1)
         << ")VXMAN\";\n\n}  // namespace vx::manual\n";
  std::ofstream out(argv[2]);
  out << header.str();
  return out.good() ? 0 : 1;
}
