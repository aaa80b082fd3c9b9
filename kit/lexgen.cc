// lexgen: compiles a list of token rules into the DFA table of SSLex.
//
//   lexgen RULES TABLE.cc TABLE.h SYMBOL NAMESPACE TOKEN_HEADER TOKEN_NAMESPACE
//
// RULES holds one `%states NAME...` line (state 0 first) and then one rule per line:
//
//   STATE  PATTERN  TOKEN|%skip  [NEXT_STATE]
//
// PATTERN is a regular expression without blanks: literals, escapes (\n \t \\ \xHH and any
// escaped punctuation), classes [a-z...] and [^...], groups ( | ), and the repetitions
// * + ? {n} {n,} {n,m}. The longest match wins; between matches of equal length the earlier
// rule wins. TOKEN names an enumerator of TOKEN_NAMESPACE in TOKEN_HEADER (the grammar's
// table header); a %skip match is dropped. The generated TABLE.cc defines
// `const SSLexTableData SYMBOL`; TABLE.h declares it and names every lexical state in
// NAMESPACE (enum LexicalState), with the state's rules as its comment.
#include <algorithm>
#include <bitset>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "generator_main.h"
#include "lex_table.h"

namespace {

using ssgen::fileName;

using CharSet = std::bitset<256>;

/// A regular expression tree.
struct Regex {
  enum class Kind { Set, Concat, Alt, Repeat } kind;
  CharSet set;
  std::vector<std::unique_ptr<Regex>> parts;
  int min = 0, max = 0;  // Repeat; max -1 for no bound
};

/// Recursive-descent parser of one pattern.
class PatternParser {
 public:
  explicit PatternParser(const std::string& p) : p_(p) {}

  std::unique_ptr<Regex> parse() {
    auto r = alternation();
    if (i_ != p_.size()) fail("unexpected '" + std::string(1, p_[i_]) + "'");
    return r;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("pattern " + p_ + ": " + why);
  }
  bool more() const { return i_ < p_.size(); }

  std::unique_ptr<Regex> alternation() {
    auto alt = std::make_unique<Regex>(Regex{Regex::Kind::Alt, {}, {}, 0, 0});
    alt->parts.push_back(concatenation());
    while (more() && p_[i_] == '|') {
      ++i_;
      alt->parts.push_back(concatenation());
    }
    return alt->parts.size() == 1 ? std::move(alt->parts[0]) : std::move(alt);
  }

  std::unique_ptr<Regex> concatenation() {
    auto cat = std::make_unique<Regex>(Regex{Regex::Kind::Concat, {}, {}, 0, 0});
    while (more() && p_[i_] != '|' && p_[i_] != ')') cat->parts.push_back(repetition());
    if (cat->parts.empty()) fail("empty alternative");
    return cat->parts.size() == 1 ? std::move(cat->parts[0]) : std::move(cat);
  }

  std::unique_ptr<Regex> repetition() {
    auto atom = this->atom();
    while (more() && std::string("*+?{").find(p_[i_]) != std::string::npos) {
      int lo = 0, hi = -1;
      const char op = p_[i_++];
      if (op == '+') lo = 1;
      if (op == '?') hi = 1;
      if (op == '{') {
        lo = number();
        hi = lo;
        if (more() && p_[i_] == ',') {
          ++i_;
          hi = more() && p_[i_] == '}' ? -1 : number();
        }
        if (!more() || p_[i_++] != '}') fail("missing '}'");
        if (hi != -1 && hi < lo) fail("bad repetition bounds");
      }
      auto rep = std::make_unique<Regex>(Regex{Regex::Kind::Repeat, {}, {}, lo, hi});
      rep->parts.push_back(std::move(atom));
      atom = std::move(rep);
    }
    return atom;
  }

  int number() {
    const std::size_t start = i_;
    while (more() && std::isdigit(static_cast<unsigned char>(p_[i_]))) ++i_;
    if (start == i_) fail("expected a number");
    return std::stoi(p_.substr(start, i_ - start));
  }

  std::unique_ptr<Regex> atom() {
    if (p_[i_] == '(') {
      ++i_;
      auto inner = alternation();
      if (!more() || p_[i_++] != ')') fail("missing ')'");
      return inner;
    }
    CharSet set;
    if (p_[i_] == '[') {
      ++i_;
      const bool negate = more() && p_[i_] == '^';
      if (negate) ++i_;
      while (more() && p_[i_] != ']') {
        const unsigned char lo = character();
        unsigned char hi = lo;
        if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
          ++i_;
          hi = character();
        }
        if (hi < lo) fail("bad class range");
        for (int c = lo; c <= hi; ++c) set.set(static_cast<std::size_t>(c));
      }
      if (!more()) fail("missing ']'");
      ++i_;
      if (negate) set.flip();
    } else if (p_[i_] == '.') {
      ++i_;
      set.set();
      set.reset('\n');
    } else {
      set.set(character());
    }
    return std::make_unique<Regex>(Regex{Regex::Kind::Set, set, {}, 0, 0});
  }

  unsigned char character() {
    if (p_[i_] != '\\') return static_cast<unsigned char>(p_[i_++]);
    if (++i_ >= p_.size()) fail("dangling '\\'");
    const char c = p_[i_++];
    if (c == 'n') return '\n';
    if (c == 't') return '\t';
    if (c == 'r') return '\r';
    if (c == 'x') {
      if (i_ + 2 > p_.size()) fail("short \\x escape");
      const int v = std::stoi(p_.substr(i_, 2), nullptr, 16);
      i_ += 2;
      return static_cast<unsigned char>(v);
    }
    return static_cast<unsigned char>(c);
  }

  const std::string& p_;
  std::size_t i_ = 0;
};

/// A Thompson NFA over bytes.
struct Nfa {
  struct State {
    std::vector<int> epsilon;
    std::vector<std::pair<CharSet, int>> edges;
    int acceptRule = -1;
  };
  std::vector<State> states;

  int add() {
    states.emplace_back();
    return static_cast<int>(states.size()) - 1;
  }

  /// Adds the states of `r` starting at `from`; returns the state where a match of `r` ends.
  int build(const Regex& r, int from) {
    switch (r.kind) {
      case Regex::Kind::Set: {
        const int to = add();
        states[static_cast<std::size_t>(from)].edges.emplace_back(r.set, to);
        return to;
      }
      case Regex::Kind::Concat:
        for (const auto& part : r.parts) from = build(*part, from);
        return from;
      case Regex::Kind::Alt: {
        const int to = add();
        for (const auto& part : r.parts) {
          const int start = add();
          states[static_cast<std::size_t>(from)].epsilon.push_back(start);
          states[static_cast<std::size_t>(build(*part, start))].epsilon.push_back(to);
        }
        return to;
      }
      case Regex::Kind::Repeat: {
        const Regex& inner = *r.parts[0];
        for (int k = 0; k < r.min; ++k) from = build(inner, from);
        const int to = add();
        states[static_cast<std::size_t>(from)].epsilon.push_back(to);
        if (r.max == -1) {
          const int loopStart = add();
          states[static_cast<std::size_t>(from)].epsilon.push_back(loopStart);
          const int loopEnd = build(inner, loopStart);
          states[static_cast<std::size_t>(loopEnd)].epsilon.push_back(loopStart);
          states[static_cast<std::size_t>(loopEnd)].epsilon.push_back(to);
        } else {
          for (int k = r.min; k < r.max; ++k) {
            from = build(inner, from);
            states[static_cast<std::size_t>(from)].epsilon.push_back(to);
          }
        }
        return to;
      }
    }
    throw std::logic_error("unknown regex kind");
  }

  std::vector<int> closure(std::vector<int> set) const {
    std::vector<bool> in(states.size(), false);
    for (int s : set) in[static_cast<std::size_t>(s)] = true;
    for (std::size_t k = 0; k < set.size(); ++k) {
      for (int t : states[static_cast<std::size_t>(set[k])].epsilon) {
        if (!in[static_cast<std::size_t>(t)]) {
          in[static_cast<std::size_t>(t)] = true;
          set.push_back(t);
        }
      }
    }
    std::sort(set.begin(), set.end());
    return set;
  }
};

/// One token rule, as the rules file gives it.
struct Rule {
  int state;
  std::string pattern, token;
  int nextState;
  bool skip;
};

/// The rules file: the lexical states, in table order, and the rules in file order.
struct Rules {
  std::vector<std::string> stateNames;
  std::vector<Rule> rules;
};

/// The DFA of all lexical states, with bytes folded into classes.
struct Dfa {
  std::vector<int> startState;                ///< [lexical state]
  std::vector<int> charClass;                 ///< [256]
  std::vector<std::vector<int>> classColumns; ///< [class][dfa state] next state, -1 for none
  std::vector<int> accept;                    ///< [dfa state] rule, -1 for none
};

/// Reads the rules file at `path`.
Rules read(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  Rules rules;
  const auto stateIndex = [&rules](const std::string& name, int line) {
    const auto it = std::find(rules.stateNames.begin(), rules.stateNames.end(), name);
    if (it == rules.stateNames.end()) {
      throw std::runtime_error("line " + std::to_string(line) + ": unknown state " + name);
    }
    return static_cast<int>(it - rules.stateNames.begin());
  };
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (const std::size_t hash = text.find(" #"); hash != std::string::npos) text.resize(hash);
    std::istringstream fields(text);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.empty() || f[0][0] == '#') continue;
    if (f[0] == "%states") {
      rules.stateNames.assign(f.begin() + 1, f.end());
      continue;
    }
    if (f.size() < 3 || f.size() > 4) {
      throw std::runtime_error("line " + std::to_string(line) + ": expected STATE PATTERN TOKEN [NEXT]");
    }
    rules.rules.push_back({stateIndex(f[0], line), f[1], f[2], f.size() == 4 ? stateIndex(f[3], line) : -1,
                           f[2] == "%skip"});
  }
  if (rules.stateNames.empty()) throw std::runtime_error("no %states line");
  return rules;
}

/// Builds the DFA that matches every rule from the start of its lexical state.
Dfa build(const Rules& rules) {
  // One NFA for all rules; each lexical state starts at its own state with an edge to each rule.
  Nfa nfa;
  std::vector<int> starts;
  for (std::size_t s = 0; s < rules.stateNames.size(); ++s) starts.push_back(nfa.add());
  for (std::size_t r = 0; r < rules.rules.size(); ++r) {
    const Rule& rule = rules.rules[r];
    const auto tree = PatternParser(rule.pattern).parse();
    const int begin = nfa.add();
    nfa.states[static_cast<std::size_t>(starts[static_cast<std::size_t>(rule.state)])].epsilon.push_back(begin);
    const int end = nfa.build(*tree, begin);
    nfa.states[static_cast<std::size_t>(end)].acceptRule = static_cast<int>(r);
  }

  // Subset construction, shared by all lexical states.
  std::map<std::vector<int>, int> dfaIndex;
  std::vector<std::vector<int>> dfaSets;
  const auto intern = [&](std::vector<int> set) {
    const auto [it, added] = dfaIndex.emplace(set, static_cast<int>(dfaSets.size()));
    if (added) dfaSets.push_back(std::move(set));
    return it->second;
  };
  Dfa dfa;
  for (int s : starts) dfa.startState.push_back(intern(nfa.closure({s})));
  std::vector<std::vector<int>> move;  // [dfa][byte]
  for (std::size_t d = 0; d < dfaSets.size(); ++d) {
    std::vector<int> row(256, -1);
    for (int c = 0; c < 256; ++c) {
      std::vector<int> target;
      for (int s : dfaSets[d]) {
        for (const auto& [set, to] : nfa.states[static_cast<std::size_t>(s)].edges) {
          if (set.test(static_cast<std::size_t>(c))) target.push_back(to);
        }
      }
      if (!target.empty()) row[static_cast<std::size_t>(c)] = intern(nfa.closure(target));
    }
    int rule = -1;
    for (int s : dfaSets[d]) {
      const int a = nfa.states[static_cast<std::size_t>(s)].acceptRule;
      if (a >= 0 && (rule < 0 || a < rule)) rule = a;
    }
    move.push_back(std::move(row));
    dfa.accept.push_back(rule);
  }
  if (dfaSets.size() > 32767) throw std::runtime_error("too many DFA states");

  // Bytes that move every DFA state alike share one class.
  std::map<std::vector<int>, int> classOf;
  dfa.charClass.resize(256);
  for (int c = 0; c < 256; ++c) {
    std::vector<int> column;
    for (const auto& row : move) column.push_back(row[static_cast<std::size_t>(c)]);
    const auto [it, added] = classOf.emplace(column, static_cast<int>(dfa.classColumns.size()));
    if (added) dfa.classColumns.push_back(column);
    dfa.charClass[static_cast<std::size_t>(c)] = it->second;
  }
  return dfa;
}

/// What the lexer looks at after each move into a DFA state and at the first move of each
/// lexical state (see SSLexStateInfo and SSLexStartInfo), derived here so that no load does.
struct Facts {
  std::vector<std::vector<std::uint8_t>> stay;  ///< [dfa state] 256 self-loop flags, or none
  std::vector<bool> last;                       ///< [dfa state]
  std::vector<SSByteRanges> stayRanges;         ///< [dfa state]
  std::vector<SSLexStartInfo> starts;           ///< [lexical state]
  /// [lexical state] the field its start reads when its bytes need more ranges than the
  /// runtime tests, as text; empty when there is none
  std::vector<std::string> unrangedFields;
};

/// Returns the bytes for which `in` holds as a character class: "[0-9A-Fa-f]", with \xNN for
/// the bytes that are not printable. Also counts its ranges into *count.
template <typename Predicate>
std::string byteClassText(Predicate in, int* count) {
  const auto byteText = [](int byte) {
    if (byte > 0x20 && byte < 0x7F && byte != '\\' && byte != ']' && byte != '-') return std::string(1, static_cast<char>(byte));
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return std::string(text);
  };
  std::string text = "[";
  *count = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (!in(byte) || (byte > 0 && in(byte - 1))) continue;
    int last = byte;
    while (last < 255 && in(last + 1)) ++last;
    text += byteText(byte);
    if (last > byte) text.append("-").append(byteText(last));
    ++*count;
  }
  return text + "]";
}

Facts derive(const Dfa& dfa) {
  const auto move = [&](int s, int byte) {
    return dfa.classColumns[static_cast<std::size_t>(dfa.charClass[static_cast<std::size_t>(byte)])]
                           [static_cast<std::size_t>(s)];
  };
  const int stateCount = static_cast<int>(dfa.accept.size());
  Facts facts;
  for (int s = 0; s < stateCount; ++s) {
    std::vector<std::uint8_t> stay(256);
    bool loops = false, moves = false;
    for (int byte = 0; byte < 256; ++byte) {
      stay[static_cast<std::size_t>(byte)] = move(s, byte) == s;
      loops = loops || move(s, byte) == s;
      moves = moves || move(s, byte) >= 0;
    }
    facts.last.push_back(dfa.accept[static_cast<std::size_t>(s)] >= 0 && !moves);
    facts.stayRanges.push_back(loops ? SSByteRanges::of([&](int byte) { return move(s, byte) == s; }) : SSByteRanges{});
    facts.stay.push_back(loops ? stay : std::vector<std::uint8_t>{});
  }
  const auto endsMatch = [&](int s) { return static_cast<bool>(facts.last[static_cast<std::size_t>(s)]); };

  for (const int start : dfa.startState) {
    SSLexStartInfo info{};
    // The field starts with the bytes that move the start into the one state that does not end
    // the match at once; bytes that make one-byte tokens are taken before a field is tried.
    int first = -1;
    bool oneTarget = true;
    for (int byte = 0; byte < 256; ++byte) {
      const int to = move(start, byte);
      info.oneByteRule[byte] =
          static_cast<std::int16_t>(to >= 0 && endsMatch(to) ? dfa.accept[static_cast<std::size_t>(to)] : -1);
      if (to < 0 || endsMatch(to)) continue;
      if (first >= 0 && to != first) oneTarget = false;
      first = to;
    }
    info.fieldWidth = 0;
    info.fixedRule = -1;
    info.runState = -1;
    const auto fieldByte = [&](int byte) { return first >= 0 && move(start, byte) == first; };
    const auto loopsOnField = [&](int s) {
      const auto& stay = facts.stay[static_cast<std::size_t>(s)];
      if (stay.empty()) return false;
      for (int byte = 0; byte < 256; ++byte) {
        if ((stay[static_cast<std::size_t>(byte)] != 0) != fieldByte(byte)) return false;
      }
      return true;
    };
    // Follow the path that the field's bytes take, as long as each of them moves every state on
    // it to one and the same next state, up to a state that ends the match or loops on them.
    int at = oneTarget ? first : -1;
    int width = 1;
    while (at >= 0 && !endsMatch(at) && !loopsOnField(at)) {
      int to = -2;  // not yet known
      for (int byte = 0; byte < 256 && width < 16; ++byte) {
        if (!fieldByte(byte)) continue;
        if (to == -2) to = move(at, byte);
        if (move(at, byte) != to) to = -1;
      }
      at = to < 0 ? -1 : to;
      ++width;
    }
    const SSByteRanges bytes = SSByteRanges::of(fieldByte);
    int rangeCount = 0;
    const std::string fieldText = byteClassText(fieldByte, &rangeCount);
    facts.unrangedFields.push_back(at >= 0 && rangeCount > SSByteRanges::kMax ? fieldText : std::string());
    if (at >= 0 && bytes.count > 0) {
      info.fieldWidth = width;
      info.fixedRule = endsMatch(at) ? dfa.accept[static_cast<std::size_t>(at)] : -1;
      info.runState = endsMatch(at) ? -1 : at;
      info.fieldBytes = bytes;
    }
    facts.starts.push_back(info);
  }
  return facts;
}

/// Returns `ranges` as the initialiser of an SSByteRanges.
std::string rangesText(const SSByteRanges& ranges) {
  std::string low, high;
  for (int i = 0; i < SSByteRanges::kMax; ++i) {
    low += std::to_string(ranges.low[i]) + (i + 1 < SSByteRanges::kMax ? ", " : "");
    high += std::to_string(ranges.high[i]) + (i + 1 < SSByteRanges::kMax ? ", " : "");
  }
  const std::string count = std::to_string(ranges.count);
  return "{" + count + ", {" + low + "}, {" + high + "}}";
}

/// Writes the table `symbol` to `path`, including `header` and, for the token names,
/// `tokenHeader` with its namespace `tokenNamespace`.
void emitTable(const std::string& path, const std::string& source, const std::string& header,
               const std::string& symbol, const std::string& tokenHeader, const std::string& tokenNamespace,
               const Rules& rules, const Dfa& dfa, const Facts& facts) {
  const std::size_t classCount = dfa.classColumns.size();
  std::ofstream out(path);
  out << "// Generated by lexgen from " << source << ". Do not edit.\n"
      << "#include \"" << header << "\"\n#include \"" << tokenHeader << "\"\n\nnamespace {\n\n";
  out << "const char* const kStateNames[] = {";
  for (const auto& n : rules.stateNames) out << "\"" << n << "\", ";
  out << "};\nconst std::int32_t kStartState[] = {";
  for (int s : dfa.startState) out << s << ", ";
  out << "};\nconst std::uint8_t kCharClass[256] = {";
  for (int c = 0; c < 256; ++c) out << (c % 32 ? " " : "\n    ") << dfa.charClass[static_cast<std::size_t>(c)] << ",";
  out << "\n};\nconst std::int16_t kNext[] = {";
  for (std::size_t d = 0; d < dfa.accept.size(); ++d) {
    out << "\n   ";
    for (const auto& column : dfa.classColumns) out << " " << column[d] << ",";
  }
  out << "\n};\nconst std::int16_t kAccept[] = {";
  for (std::size_t d = 0; d < dfa.accept.size(); ++d) out << (d % 16 ? " " : "\n    ") << dfa.accept[d] << ",";
  out << "\n};\nconst SSLexRule kRules[] = {\n";
  for (const Rule& r : rules.rules) {
    out << "    {" << (r.skip ? "0" : tokenNamespace + "::" + r.token) << ", " << r.nextState << ", "
        << (r.skip ? "true" : "false") << "},\n";
  }
  out << "};\nconst std::uint8_t kStay[] = {";
  std::vector<std::size_t> stayAt;  // where each state's flags begin in kStay
  std::size_t flags = 0;
  for (const auto& stay : facts.stay) {
    stayAt.push_back(flags);
    for (const std::uint8_t flag : stay) out << (flags++ % 64 ? "" : "\n    ") << int{flag} << ",";
  }
  if (flags == 0) out << "0";
  out << "\n};\nconst SSLexStateInfo kStateInfo[] = {\n";
  for (std::size_t d = 0; d < dfa.accept.size(); ++d) {
    out << "    {" << (facts.stay[d].empty() ? std::string("nullptr") : "kStay + " + std::to_string(stayAt[d])) << ", "
        << dfa.accept[d] << ", " << (facts.last[d] ? "true" : "false") << ", " << rangesText(facts.stayRanges[d])
        << "},\n";
  }
  out << "};\nconst SSLexStartInfo kStartInfo[] = {\n";
  for (const SSLexStartInfo& start : facts.starts) {
    out << "    {{";
    for (int byte = 0; byte < 256; ++byte) out << (byte % 32 ? " " : "\n        ") << start.oneByteRule[byte] << ",";
    out << "},\n     " << start.fieldWidth << ", " << start.fixedRule << ", " << start.runState << ", "
        << rangesText(start.fieldBytes) << "},\n";
  }
  out << "};\n\n}  // namespace\n\nextern const SSLexTableData " << symbol << " = {\n"
      << "    " << rules.stateNames.size() << ", kStateNames, kStartState, " << dfa.accept.size() << ", "
      << classCount << ", kCharClass, kNext, kAccept, " << rules.rules.size() << ", kRules,\n"
      << "    kStateInfo, kStartInfo,\n};\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

/// Returns one line that says which shortcuts the lexer takes at the start of `start`'s state,
/// e.g. "one-byte tokens on 3 bytes; fixed field of 2 bytes [0-9A-Fa-f]".
std::string shortcutSummary(const SSLexStartInfo& start) {
  int oneByte = 0;
  for (const std::int16_t rule : start.oneByteRule) oneByte += rule >= 0;
  std::string text;
  if (oneByte > 0) text = "one-byte tokens on " + std::to_string(oneByte) + (oneByte == 1 ? " byte" : " bytes");
  if (start.fieldWidth > 0) {
    int count = 0;
    const std::string bytes = byteClassText(
        [&](int byte) {
          for (int i = 0; i < start.fieldBytes.count; ++i)
            if (byte >= start.fieldBytes.low[i] && byte <= start.fieldBytes.high[i]) return true;
          return false;
        },
        &count);
    text += (text.empty() ? "" : "; ") +
            (start.fixedRule >= 0 ? "fixed field of " + std::to_string(start.fieldWidth) + " bytes " + bytes
                                  : "run of " + bytes + " from " + std::to_string(start.fieldWidth) + " bytes");
  }
  return text.empty() ? "none" : text;
}

/// Throws when a lexical state reads a field whose bytes need more ranges than the runtime
/// tests: its shortcut would be lost without a word, and its loads would be slower.
void checkFieldRanges(const Rules& rules, const Facts& facts) {
  for (std::size_t s = 0; s < facts.unrangedFields.size(); ++s) {
    if (facts.unrangedFields[s].empty()) continue;
    throw std::runtime_error("lexical state " + rules.stateNames[s] + " starts with a field of " +
                             facts.unrangedFields[s] + ", more than the " + std::to_string(SSByteRanges::kMax) +
                             " byte ranges the lexer's field and run shortcuts test; give the rule fewer ranges "
                             "of bytes, or raise SSByteRanges::kMax");
  }
}

/// Writes the header of the table `symbol` to `path`: its declaration, and in `ns` a named
/// constant for every lexical state, with the state's rules and shortcuts as its comment.
void emitHeader(const std::string& path, const std::string& source, const std::string& symbol,
                const std::string& ns, const Rules& rules, const Facts& facts) {
  std::ofstream h(path);
  h << "// Generated by lexgen from " << source << ". Do not edit.\n#pragma once\n\n"
    << "#include <cstdint>\n\n#include \"lex_table.h\"\n\n"
    << "/// The lexer table of the token rules.\nextern const SSLexTableData " << symbol << ";\n\n"
    << "namespace " << ns << " {\n\n"
    << "/// Lexical states, numbered as the table's states; each with its rules: PATTERN TOKEN [-> NEXT].\n"
    << "enum LexicalState : std::int32_t {\n";
  for (std::size_t s = 0; s < rules.stateNames.size(); ++s) {
    for (const Rule& r : rules.rules) {
      if (r.state != static_cast<int>(s)) continue;
      h << "  /// " << r.pattern << "  " << r.token;
      if (r.nextState >= 0) h << " -> " << rules.stateNames[static_cast<std::size_t>(r.nextState)];
      h << "\n";
    }
    h << "  /// shortcuts: " << shortcutSummary(facts.starts[s]) << "\n";
    h << "  " << rules.stateNames[s] << " = " << s << ",\n";
  }
  h << "};\n\n}  // namespace " << ns << "\n";
  if (!h) throw std::runtime_error("cannot write " + path);
}

int run(char** argv) {
  const Rules rules = read(argv[1]);
  const Dfa dfa = build(rules);
  const std::string source = fileName(argv[1]);
  const Facts facts = derive(dfa);
  checkFieldRanges(rules, facts);
  emitTable(argv[2], source, fileName(argv[3]), argv[4], argv[6], argv[7], rules, dfa, facts);
  emitHeader(argv[3], source, argv[4], argv[5], rules, facts);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ssgen::generatorMain("lexgen", "RULES TABLE.cc TABLE.h SYMBOL NAMESPACE TOKEN_HEADER TOKEN_NAMESPACE", 7, argc, argv, run);
}
