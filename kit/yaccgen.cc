// yaccgen: turns bison's XML report of an LALR(1) automaton into a parser table for SSYacc.
//
//   yaccgen REPORT.xml TABLE.cc TABLE.h SYMBOL NAMESPACE
//
// TABLE.cc defines `const SSYaccTableData SYMBOL`; TABLE.h declares it and the grammar's token
// numbers as enumerators in NAMESPACE. The end of input becomes token -1 and bison's `error`
// token -2. Production numbers are bison's rule numbers; rule 0 is the augmented start rule,
// whose shift of the end of input becomes the accept action.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// An element of the report: name, attributes, text and children.
struct XmlNode {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::vector<std::unique_ptr<XmlNode>> children;

  const XmlNode* child(const std::string& n) const {
    for (const auto& c : children) {
      if (c->name == n) return c.get();
    }
    throw std::runtime_error("element <" + name + "> has no <" + n + ">");
  }
  std::vector<const XmlNode*> all(const std::string& n) const {
    std::vector<const XmlNode*> out;
    for (const auto& c : children) {
      if (c->name == n) out.push_back(c.get());
    }
    return out;
  }
  const std::string& attribute(const std::string& n) const {
    const auto it = attributes.find(n);
    if (it == attributes.end()) throw std::runtime_error("<" + name + "> has no attribute " + n);
    return it->second;
  }
};

std::string unescape(const std::string& s) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (s.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
        out += c;
        i += std::char_traits<char>::length(entity);
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

/// Parses the subset of XML that bison writes: elements, attributes, text; skips the prolog
/// and comments.
std::unique_ptr<XmlNode> parseXml(const std::string& in) {
  auto root = std::make_unique<XmlNode>();
  std::vector<XmlNode*> open{root.get()};
  std::size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '<') {
      const std::size_t next = in.find('<', i);
      open.back()->text += unescape(in.substr(i, next - i));
      i = next == std::string::npos ? in.size() : next;
      continue;
    }
    if (in.compare(i, 4, "<!--") == 0) {
      i = in.find("-->", i) + 3;
      continue;
    }
    if (in[i + 1] == '?' || in[i + 1] == '!') {
      i = in.find('>', i) + 1;
      continue;
    }
    const std::size_t close = in.find('>', i);
    if (close == std::string::npos) throw std::runtime_error("unterminated tag");
    std::string tag = in.substr(i + 1, close - i - 1);
    i = close + 1;
    if (tag[0] == '/') {
      if (open.size() < 2) throw std::runtime_error("unbalanced </" + tag + ">");
      open.pop_back();
      continue;
    }
    const bool selfClosing = tag.back() == '/';
    if (selfClosing) tag.pop_back();
    auto node = std::make_unique<XmlNode>();
    std::size_t p = tag.find_first_of(" \t\n");
    node->name = tag.substr(0, p);
    while (p != std::string::npos && (p = tag.find_first_not_of(" \t\n", p)) != std::string::npos) {
      const std::size_t eq = tag.find('=', p);
      const std::size_t q1 = tag.find('"', eq);
      const std::size_t q2 = tag.find('"', q1 + 1);
      if (eq == std::string::npos || q1 == std::string::npos || q2 == std::string::npos) {
        throw std::runtime_error("bad attribute in <" + node->name + ">");
      }
      node->attributes[tag.substr(p, eq - p)] = unescape(tag.substr(q1 + 1, q2 - q1 - 1));
      p = q2 + 1;
    }
    XmlNode* raw = node.get();
    open.back()->children.push_back(std::move(node));
    if (!selfClosing) open.push_back(raw);
  }
  return root;
}

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\n");
  const std::size_t e = s.find_last_not_of(" \t\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

template <typename T>
void writeArray(std::ostream& out, const char* type, const char* name, const std::vector<T>& values,
                int perLine = 16) {
  out << "const " << type << " " << name << "[] = {";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i % perLine == 0) out << "\n   ";
    out << " " << values[i] << ",";
  }
  out << "\n};\n";
}

constexpr int kShift = 1, kReduce = 2, kAccept = 3;
int pack(int value, int kind) { return value * 4 + kind; }

int run(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: yaccgen REPORT.xml TABLE.cc TABLE.h SYMBOL NAMESPACE\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  if (!file) throw std::runtime_error(std::string("cannot read ") + argv[1]);
  std::stringstream content;
  content << file.rdbuf();
  const auto doc = parseXml(content.str());
  const XmlNode* report = doc->child("bison-xml-report");
  const XmlNode* grammar = report->child("grammar");

  // Terminals, in bison's symbol order; the end of input and the error token get our numbers.
  std::map<std::string, int> terminalColumn;
  std::vector<std::string> terminalNames;
  std::vector<int> terminalTokens;
  std::vector<std::pair<std::string, int>> userTokens;
  for (const XmlNode* t : grammar->child("terminals")->all("terminal")) {
    const std::string& name = t->attribute("name");
    int token = std::stoi(t->attribute("token-number"));
    if (name == "$end") {
      token = -1;
    } else if (name == "error") {
      token = -2;
    } else if (name.empty() || name[0] == '$' || name == "YYUNDEF") {
      continue;
    } else {
      userTokens.emplace_back(name, token);
    }
    terminalColumn[name] = static_cast<int>(terminalNames.size());
    terminalNames.push_back(name);
    terminalTokens.push_back(token);
  }
  std::map<std::string, int> nonterminalIndex;
  std::vector<std::string> nonterminalNames;
  for (const XmlNode* n : grammar->child("nonterminals")->all("nonterminal")) {
    nonterminalIndex[n->attribute("name")] = static_cast<int>(nonterminalNames.size());
    nonterminalNames.push_back(n->attribute("name"));
  }

  std::vector<int> productionLhs, productionLength;
  for (const XmlNode* r : grammar->child("rules")->all("rule")) {
    if (std::stoi(r->attribute("number")) != static_cast<int>(productionLhs.size())) {
      throw std::runtime_error("rules are not numbered in order");
    }
    productionLhs.push_back(nonterminalIndex.at(trim(r->child("lhs")->text)));
    productionLength.push_back(static_cast<int>(r->child("rhs")->all("symbol").size()));
  }

  const auto states = report->child("automaton")->all("state");
  const int stateCount = static_cast<int>(states.size());
  const int terminalCount = static_cast<int>(terminalNames.size());
  const int nonterminalCount = static_cast<int>(nonterminalNames.size());
  std::vector<int> action(static_cast<std::size_t>(stateCount * terminalCount), 0);
  std::vector<int> gotoState(static_cast<std::size_t>(stateCount * nonterminalCount), -1);

  const auto acceptsByDefault = [&](int s) {
    for (const XmlNode* r : states.at(static_cast<std::size_t>(s))->child("actions")->child("reductions")->all("reduction")) {
      if (r->attribute("rule") == "accept") return true;
    }
    return false;
  };

  for (const XmlNode* st : states) {
    const int s = std::stoi(st->attribute("number"));
    if (s < 0 || s >= stateCount) throw std::runtime_error("state number out of range");
    int* row = &action[static_cast<std::size_t>(s * terminalCount)];
    const XmlNode* actions = st->child("actions");
    for (const XmlNode* t : actions->child("transitions")->all("transition")) {
      const std::string& symbol = t->attribute("symbol");
      const int to = std::stoi(t->attribute("state"));
      if (t->attribute("type") == "goto") {
        gotoState[static_cast<std::size_t>(s * nonterminalCount + nonterminalIndex.at(symbol))] = to;
      } else if (symbol == "$end" && acceptsByDefault(to)) {
        row[terminalColumn.at(symbol)] = pack(0, kAccept);  // the parser never shifts the end of input
      } else {
        row[terminalColumn.at(symbol)] = pack(to, kShift);
      }
    }
    std::vector<std::pair<std::string, int>> defaults;
    for (const XmlNode* r : actions->child("reductions")->all("reduction")) {
      if (r->attribute("enabled") != "true" || r->attribute("rule") == "accept") continue;
      const int rule = std::stoi(r->attribute("rule"));
      if (r->attribute("symbol") == "$default") {
        defaults.emplace_back("", rule);
      } else {
        row[terminalColumn.at(r->attribute("symbol"))] = pack(rule, kReduce);
      }
    }
    // A default reduction applies on every terminal the state has no other action for.
    for (const auto& d : defaults) {
      for (int c = 0; c < terminalCount; ++c) {
        if (row[c] == 0) row[c] = pack(d.second, kReduce);
      }
    }
  }

  std::ofstream cc(argv[2]);
  const std::string symbol = argv[4];
  const std::string header = std::string(argv[3]).substr(std::string(argv[3]).find_last_of('/') + 1);
  cc << "// Generated by yaccgen from " << argv[1] << ". Do not edit.\n"
     << "#include \"" << header << "\"\n\nnamespace {\n\n";
  writeArray(cc, "std::int32_t", "kTerminalTokens", terminalTokens);
  writeArray(cc, "std::int32_t", "kAction", action, terminalCount);
  writeArray(cc, "std::int32_t", "kGoto", gotoState, nonterminalCount);
  writeArray(cc, "std::int32_t", "kProductionLhs", productionLhs);
  writeArray(cc, "std::int32_t", "kProductionLength", productionLength);
  cc << "\n}  // namespace\n\nextern const SSYaccTableData " << symbol << " = {\n"
     << "    " << stateCount << ", " << terminalCount << ", kTerminalTokens,\n"
     << "    " << nonterminalCount << ", kAction, kGoto,\n"
     << "    " << productionLhs.size() << ", kProductionLhs, kProductionLength,\n};\n";

  std::ofstream h(argv[3]);
  h << "// Generated by yaccgen from " << argv[1] << ". Do not edit.\n#pragma once\n\n"
    << "#include <cstdint>\n\n#include \"yacc_table.h\"\n\n"
    << "extern const SSYaccTableData " << symbol << ";\n\nnamespace " << argv[5] << " {\n\n"
    << "/// Token numbers shared by the lexer and the parser.\nenum Token : std::int32_t {\n";
  for (const auto& [name, token] : userTokens) h << "  " << name << " = " << token << ",\n";
  h << "};\n\n}  // namespace " << argv[5] << "\n";
  if (!cc || !h) throw std::runtime_error("cannot write the table");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "yaccgen: " << e.what() << "\n";
    return 1;
  }
}
