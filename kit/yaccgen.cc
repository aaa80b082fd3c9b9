// yaccgen: turns bison's XML report of an LALR(1) automaton into a parser table for SSYacc.
//
//   yaccgen REPORT.xml TABLE.cc TABLE.h SYMBOL NAMESPACE
//
// TABLE.cc defines `const SSYaccTableData SYMBOL`; TABLE.h declares it and, in NAMESPACE, the
// grammar's token numbers (enum Token) and production numbers (enum Production). A production
// is named after its rule, left side and right side joined by '_' ("sum: sum PLUS NUM" is
// sum_sum_PLUS_NUM), so a name follows its rule when rules are added or moved. The end of
// input becomes token -1 and bison's `error` token -2. Production numbers are bison's rule
// numbers; rule 0 is the augmented start rule ($accept), whose shift of the end of input
// becomes the accept action.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "generator_main.h"
#include "yacc_table.h"

namespace {

using ssgen::fileName;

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

/// A terminal of the grammar and the token number the lexer and the parser share.
struct Terminal {
  std::string name;
  int token;
};

/// One rule of the grammar: production number = index in Report::rules.
struct Rule {
  std::string lhs;
  std::vector<std::string> rhs;
};

/// One state of the automaton: its shifts and gotos, and its reductions.
struct State {
  struct Transition {
    std::string symbol;
    int to;
    bool isGoto;
  };
  struct Reduction {
    std::string symbol;  ///< a terminal, or "$default"
    int rule;            ///< -1 for bison's accept
    bool enabled;
  };
  std::vector<Transition> transitions;
  std::vector<Reduction> reductions;
};

/// What the generator takes from bison's report.
struct Report {
  std::string grammarFile;  ///< the grammar bison read, as the report names it
  std::vector<Terminal> terminals;  ///< in bison's symbol order, with our numbers for $end and error
  std::vector<std::string> nonterminals;
  std::vector<Rule> rules;
  std::vector<State> states;
};

/// The parser table, ready to be written out.
struct Tables {
  std::vector<int> terminalTokens;
  std::vector<int> action;     ///< [state * terminalCount + column]
  std::vector<int> gotoState;  ///< [state * nonterminalCount + nonterminal]
  std::vector<int> productionLhs, productionLength;
};

/// Reads bison's XML report at `path`.
Report read(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream content;
  content << file.rdbuf();
  const auto doc = parseXml(content.str());
  const XmlNode* xmlReport = doc->child("bison-xml-report");
  const XmlNode* grammar = xmlReport->child("grammar");

  Report report;
  for (const XmlNode* filename : xmlReport->all("filename")) report.grammarFile = trim(filename->text);
  // The end of input and the error token get the numbers the runtime gives them.
  for (const XmlNode* t : grammar->child("terminals")->all("terminal")) {
    const std::string& name = t->attribute("name");
    int token = std::stoi(t->attribute("token-number"));
    if (name == "$end") {
      token = kSSYaccEofToken;
    } else if (name == "error") {
      token = kSSYaccErrorToken;
    } else if (name.empty() || name[0] == '$' || name == "YYUNDEF") {
      continue;
    }
    report.terminals.push_back({name, token});
  }
  for (const XmlNode* n : grammar->child("nonterminals")->all("nonterminal")) {
    report.nonterminals.push_back(n->attribute("name"));
  }
  for (const XmlNode* r : grammar->child("rules")->all("rule")) {
    if (std::stoi(r->attribute("number")) != static_cast<int>(report.rules.size())) {
      throw std::runtime_error("rules are not numbered in order");
    }
    Rule rule{trim(r->child("lhs")->text), {}};
    for (const XmlNode* s : r->child("rhs")->all("symbol")) rule.rhs.push_back(trim(s->text));
    report.rules.push_back(std::move(rule));
  }
  for (const XmlNode* st : xmlReport->child("automaton")->all("state")) {
    if (std::stoi(st->attribute("number")) != static_cast<int>(report.states.size())) {
      throw std::runtime_error("states are not numbered in order");
    }
    const XmlNode* actions = st->child("actions");
    State state;
    for (const XmlNode* t : actions->child("transitions")->all("transition")) {
      state.transitions.push_back({t->attribute("symbol"), std::stoi(t->attribute("state")),
                                   t->attribute("type") == "goto"});
    }
    for (const XmlNode* r : actions->child("reductions")->all("reduction")) {
      const std::string& rule = r->attribute("rule");
      state.reductions.push_back(
          {r->attribute("symbol"), rule == "accept" ? -1 : std::stoi(rule), r->attribute("enabled") == "true"});
    }
    report.states.push_back(std::move(state));
  }
  return report;
}

int pack(int value, SSYaccActionKind kind) { return SSYaccTable::pack(value, kind); }

/// Builds the parser table of the automaton in `report`.
Tables build(const Report& report) {
  std::map<std::string, int> terminalColumn;
  Tables tables;
  for (const Terminal& t : report.terminals) {
    terminalColumn[t.name] = static_cast<int>(tables.terminalTokens.size());
    tables.terminalTokens.push_back(t.token);
  }
  std::map<std::string, int> nonterminalIndex;
  for (const std::string& n : report.nonterminals) {
    nonterminalIndex.emplace(n, static_cast<int>(nonterminalIndex.size()));
  }
  for (const Rule& rule : report.rules) {
    tables.productionLhs.push_back(nonterminalIndex.at(rule.lhs));
    tables.productionLength.push_back(static_cast<int>(rule.rhs.size()));
  }

  const int stateCount = static_cast<int>(report.states.size());
  const int terminalCount = static_cast<int>(report.terminals.size());
  const int nonterminalCount = static_cast<int>(report.nonterminals.size());
  tables.action.assign(static_cast<std::size_t>(stateCount * terminalCount), 0);
  tables.gotoState.assign(static_cast<std::size_t>(stateCount * nonterminalCount), -1);

  const auto acceptsByDefault = [&](int s) {
    if (s < 0 || s >= stateCount) throw std::runtime_error("state number out of range");
    for (const auto& r : report.states[static_cast<std::size_t>(s)].reductions) {
      if (r.rule == -1) return true;
    }
    return false;
  };

  for (int s = 0; s < stateCount; ++s) {
    const State& state = report.states[static_cast<std::size_t>(s)];
    int* row = &tables.action[static_cast<std::size_t>(s * terminalCount)];
    for (const auto& t : state.transitions) {
      if (t.to < 0 || t.to >= stateCount) throw std::runtime_error("state number out of range");
      if (t.isGoto) {
        tables.gotoState[static_cast<std::size_t>(s * nonterminalCount + nonterminalIndex.at(t.symbol))] = t.to;
      } else if (t.symbol == "$end" && acceptsByDefault(t.to)) {
        // The parser never shifts the end of input.
        row[terminalColumn.at(t.symbol)] = pack(0, SSYaccActionKind::Accept);
      } else {
        row[terminalColumn.at(t.symbol)] = pack(t.to, SSYaccActionKind::Shift);
      }
    }
    std::vector<int> defaults;
    for (const auto& r : state.reductions) {
      if (!r.enabled || r.rule == -1) continue;
      if (r.symbol == "$default") {
        defaults.push_back(r.rule);
      } else {
        row[terminalColumn.at(r.symbol)] = pack(r.rule, SSYaccActionKind::Reduce);
      }
    }
    // A default reduction applies on every terminal the state has no other action for.
    for (const int rule : defaults) {
      for (int c = 0; c < terminalCount; ++c) {
        if (row[c] == 0) row[c] = pack(rule, SSYaccActionKind::Reduce);
      }
    }
  }
  return tables;
}

/// What the parse loop looks up, derived here from the table so that no load does: the actions
/// by token number, and the runs of a token that repeat the same steps (see
/// SSYaccTable::repeatCycle).
struct Derived {
  int minToken = 0;
  int tokenSpan = 0;
  std::vector<int> actionByToken;     ///< [state * tokenSpan + token - minToken]
  std::vector<int> repeatCycle;       ///< [state * tokenSpan + token - minToken] start in cycles, or -1
  std::vector<int> cycleProductions;  ///< lists of productions, each ended by -1
};

Derived derive(const Tables& tables, int stateCount, int nonterminalCount) {
  const int terminalCount = static_cast<int>(tables.terminalTokens.size());
  const auto action = [&](int s, int c) { return tables.action[static_cast<std::size_t>(s * terminalCount + c)]; };
  const auto gotoState = [&](int s, int n) {
    return tables.gotoState[static_cast<std::size_t>(s * nonterminalCount + n)];
  };
  const auto kind = [](int packed) { return SSYaccTable::kind(packed); };
  const auto value = [](int packed) { return SSYaccTable::value(packed); };

  Derived d;
  const auto [lo, hi] = std::minmax_element(tables.terminalTokens.begin(), tables.terminalTokens.end());
  d.minToken = *lo;
  d.tokenSpan = *hi - *lo + 1;
  const auto cell = [&](int s, int c) {
    return static_cast<std::size_t>(s * d.tokenSpan + tables.terminalTokens[static_cast<std::size_t>(c)] - d.minToken);
  };
  d.actionByToken.assign(static_cast<std::size_t>(stateCount * d.tokenSpan), 0);
  d.repeatCycle.assign(d.actionByToken.size(), -1);
  for (int s = 0; s < stateCount; ++s) {
    for (int c = 0; c < terminalCount; ++c) d.actionByToken[cell(s, c)] = action(s, c);
  }

  // The nonterminal each state is entered on, if it is entered on one (each state has one
  // symbol it is entered on).
  std::vector<int> enteredOn(static_cast<std::size_t>(stateCount), -1);
  for (int s = 0; s < stateCount; ++s) {
    for (int n = 0; n < nonterminalCount; ++n) {
      if (const int to = gotoState(s, n); to >= 0) enteredOn[static_cast<std::size_t>(to)] = n;
    }
  }
  // Follow the shift of each token and the reductions the same token causes next, on a stack
  // whose entries below the state are unknown. A reduction that pops the state itself comes
  // back to it only when its left side is the symbol the state was entered on: the entry below
  // went to this state on that symbol before.
  for (int s = 0; s < stateCount; ++s) {
    for (int c = 0; c < terminalCount; ++c) {
      if (kind(action(s, c)) != SSYaccActionKind::Shift) continue;
      std::vector<int> known{s, value(action(s, c))};  // the stack above the unknown part
      std::vector<int> productions;
      bool closed = false;
      for (int step = 0; step < stateCount && !known.empty(); ++step) {
        const int next = action(known.back(), c);
        if (kind(next) == SSYaccActionKind::Shift) {
          closed = known.size() == 1 && !productions.empty();
          break;
        }
        if (kind(next) != SSYaccActionKind::Reduce) break;
        const int p = value(next);
        const auto length = static_cast<std::size_t>(tables.productionLength[static_cast<std::size_t>(p)]);
        const int lhs = tables.productionLhs[static_cast<std::size_t>(p)];
        productions.push_back(p);
        if (length > known.size()) break;
        if (length == known.size()) {
          if (enteredOn[static_cast<std::size_t>(s)] != lhs) break;
          known.assign(1, s);
          continue;
        }
        known.resize(known.size() - length);
        const int to = gotoState(known.back(), lhs);
        if (to < 0) break;
        known.push_back(to);
      }
      if (!closed) continue;
      d.repeatCycle[cell(s, c)] = static_cast<int>(d.cycleProductions.size());
      d.cycleProductions.insert(d.cycleProductions.end(), productions.begin(), productions.end());
      d.cycleProductions.push_back(-1);
    }
  }
  return d;
}

/// Returns `symbol` as part of a C++ name: bison's own symbols lose their '$'.
std::string identifier(const std::string& symbol) {
  const std::string name = symbol[0] == '$' ? symbol.substr(1) : symbol;
  const bool valid = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                     });
  if (!valid) throw std::runtime_error("symbol " + symbol + " cannot be part of a C++ name");
  return name;
}

/// Returns the name of `rule`: its left side and every symbol of its right side, so that the
/// name follows the rule wherever it stands in the grammar.
std::string productionName(const Rule& rule) {
  std::string name = identifier(rule.lhs);
  for (const std::string& symbol : rule.rhs) name.append("_").append(identifier(symbol));
  return rule.rhs.empty() ? name + "_empty" : name;
}

/// Returns `rule` as the grammar writes it.
std::string ruleText(const Rule& rule) {
  std::string text = rule.lhs + ":";
  for (const std::string& symbol : rule.rhs) text += " " + symbol;
  return rule.rhs.empty() ? text + " %empty" : text;
}

/// Writes the table `symbol` to `path`, including `header`.
void emitTable(const std::string& path, const std::string& source, const std::string& header,
               const std::string& symbol, const Report& report, const Tables& tables) {
  std::ofstream cc(path);
  cc << "// Generated by yaccgen from " << source << ". Do not edit.\n"
     << "#include \"" << header << "\"\n\nnamespace {\n\n";
  const int terminalCount = static_cast<int>(report.terminals.size());
  const int nonterminalCount = static_cast<int>(report.nonterminals.size());
  writeArray(cc, "std::int32_t", "kTerminalTokens", tables.terminalTokens);
  writeArray(cc, "std::int32_t", "kAction", tables.action, terminalCount);
  writeArray(cc, "std::int32_t", "kGoto", tables.gotoState, nonterminalCount);
  writeArray(cc, "std::int32_t", "kProductionLhs", tables.productionLhs);
  writeArray(cc, "std::int32_t", "kProductionLength", tables.productionLength);
  const Derived derived = derive(tables, static_cast<int>(report.states.size()), nonterminalCount);
  std::vector<int> cycles = derived.cycleProductions;
  if (cycles.empty()) cycles.push_back(-1);  // no empty arrays in C++
  writeArray(cc, "std::int32_t", "kActionByToken", derived.actionByToken, derived.tokenSpan);
  writeArray(cc, "std::int32_t", "kRepeatCycle", derived.repeatCycle, derived.tokenSpan);
  writeArray(cc, "std::int32_t", "kCycleProductions", cycles);
  cc << "\n}  // namespace\n\nextern const SSYaccTableData " << symbol << " = {\n"
     << "    " << report.states.size() << ", " << terminalCount << ", kTerminalTokens,\n"
     << "    " << nonterminalCount << ", kAction, kGoto,\n"
     << "    " << tables.productionLhs.size() << ", kProductionLhs, kProductionLength,\n"
     << "    " << derived.minToken << ", " << derived.tokenSpan << ", kActionByToken, kRepeatCycle, "
     << cycles.size() << ", kCycleProductions,\n};\n";
  if (!cc) throw std::runtime_error("cannot write " + path);
}

/// Writes the header of the table `symbol` to `path`: its declaration, and in `ns` a named
/// constant for every token and every production.
void emitHeader(const std::string& path, const std::string& source, const std::string& symbol,
                const std::string& ns, const Report& report) {
  std::set<std::string> names;
  const auto unique = [&names](const std::string& name) {
    if (!names.insert(name).second) throw std::runtime_error("two constants would be named " + name);
    return name;
  };
  std::ofstream h(path);
  h << "// Generated by yaccgen from " << source << ". Do not edit.\n#pragma once\n\n"
    << "#include <cstdint>\n\n#include \"yacc_table.h\"\n\n"
    << "/// The parser table of the grammar.\nextern const SSYaccTableData " << symbol << ";\n\n"
    << "namespace " << ns << " {\n\n"
    << "/// Token numbers shared by the lexer and the parser.\nenum Token : std::int32_t {\n";
  for (const Terminal& t : report.terminals) {
    if (t.token >= 0) h << "  " << unique(identifier(t.name)) << " = " << t.token << ",\n";
  }
  h << "};\n\n/// Production numbers, as the parser passes them to reduce(), named after their rules.\n"
    << "enum Production : std::int32_t {\n";
  for (std::size_t p = 0; p < report.rules.size(); ++p) {
    h << "  /// " << ruleText(report.rules[p]) << "\n"
      << "  " << unique(productionName(report.rules[p])) << " = " << p << ",\n";
  }
  h << "};\n\n/// Returns the name of `token` as the grammar spells it (\"eof\" and \"%error\" for the\n"
    << "/// parser's own), or nullptr for a number the grammar does not have.\n"
    << "constexpr const char* tokenName(std::int32_t token) {\n  switch (token) {\n";
  for (const Terminal& t : report.terminals) {
    const std::string name =
        t.token == kSSYaccEofToken ? kSSYaccEofName : t.token == kSSYaccErrorToken ? kSSYaccErrorName : t.name;
    h << "    case " << t.token << ": return \"" << name << "\";\n";
  }
  h << "    default: return nullptr;\n  }\n}\n\n}  // namespace " << ns << "\n";
  if (!h) throw std::runtime_error("cannot write " + path);
}

int run(char** argv) {
  const Report report = read(argv[1]);
  const Tables tables = build(report);
  // The grammar the report was made from, so a reader of the output goes to the source.
  const std::string source = fileName(report.grammarFile.empty() ? argv[1] : report.grammarFile);
  emitTable(argv[2], source, fileName(argv[3]), argv[4], report, tables);
  emitHeader(argv[3], source, argv[4], argv[5], report);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ssgen::generatorMain("yaccgen", "REPORT.xml TABLE.cc TABLE.h SYMBOL NAMESPACE", 5, argc, argv, run);
}
