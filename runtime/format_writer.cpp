// Format strings as the programs quote them: parsed into a small tree of descriptors,
// then run over the items with the record, reversion and no-item rules.
#include "runtime/format_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

namespace runtime {
namespace {

enum class NodeKind { literal, blanks, slash, colon, backslash, scale, data, group };

struct Node {
  NodeKind kind = NodeKind::literal;
  std::string text;   // literal
  int count = 1;      // repeat count (data, group, slash), blanks (X), scale factor (P)
  char letter = 0;    // data: A, I, F, E, D
  int width = -1;     // -1: none given
  int digits = -1;    // d of F/E/D, m of I
  int exponent = -1;  // e of Ew.dEe
  std::vector<Node> children;
};

// ---- Parsing ----

// What a format may ask for, far beyond any line or report of the programs (their
// widest, the solver's array printers at 99 values of 99 columns, expands to about
// 20000): repeated out, every character, blank, line end and field column and every
// pass through a descriptor or group counts one. Nested counts multiply, so without
// this bound a short format could loop for hours or build a line of gigabytes.
constexpr std::int64_t expansion_limit = 100000;
// Parsing and running recurse once per group level.
constexpr int nesting_limit = 32;

// a + b and a x b, held at expansion_limit + 1 once beyond it.
std::int64_t bounded_sum(std::int64_t a, std::int64_t b) {
  return std::min(a + b, expansion_limit + 1);
}
std::int64_t bounded_product(std::int64_t a, std::int64_t b) {
  return std::min(a * b, expansion_limit + 1);
}

// One pass of a descriptor, counts included (a group's children come with it).
std::int64_t expansion(const Node& node, std::int64_t children) {
  const auto size = [](int value) { return static_cast<std::int64_t>(std::max(value, 0)); };
  switch (node.kind) {
    case NodeKind::literal:
      return std::max<std::int64_t>(static_cast<std::int64_t>(node.text.size()), 1);
    case NodeKind::blanks:
    case NodeKind::slash:
      return node.count;
    case NodeKind::data:
      return bounded_product(node.count,
                             1 + size(node.width) + size(node.digits) + size(node.exponent));
    case NodeKind::group:
      return bounded_product(node.count, bounded_sum(1, children));
    default:
      return 1;
  }
}

struct Parser {
  std::string_view text;
  std::size_t pos = 0;
  std::string error;
  int depth = 0;  // groups open around the current position

  void skip_blanks() {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  }
  bool at_end() {
    skip_blanks();
    return pos >= text.size();
  }
  char peek() {
    skip_blanks();
    return pos < text.size()
               ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos])))
               : '\0';
  }
  // Digits with blanks between them, as a format allows ("e  15.  8" after filling in).
  std::optional<int> number() {
    skip_blanks();
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])))
      return std::nullopt;
    // Held just beyond the limit, which refuses any count or width that large.
    long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = std::min<long>(value * 10 + (text[pos] - '0'), expansion_limit + 1);
      ++pos;
      skip_blanks();
    }
    return static_cast<int>(value);
  }
  void fail(std::string why) {
    if (error.empty()) error = std::move(why) + " at column " + std::to_string(pos + 1);
  }
  std::int64_t refuse(std::string why) {
    fail(std::move(why));
    return 0;
  }

  // A list of descriptors up to a closing parenthesis (or the end of the text), and
  // in `size` the expansion of one pass through it.
  std::vector<Node> list(bool inside_group, std::int64_t& size) {
    std::vector<Node> nodes;
    size = 0;
    while (error.empty()) {
      if (at_end()) {
        if (inside_group) fail("missing ')'");
        break;
      }
      char c = peek();
      if (c == ')') {
        if (!inside_group) fail("unexpected ')'");
        ++pos;
        break;
      }
      if (c == ',') {
        ++pos;
        continue;
      }
      size = bounded_sum(size, item(nodes));
      if (size > expansion_limit)
        fail("its repeats expand beyond " + std::to_string(expansion_limit) + " characters");
    }
    return nodes;
  }

  // Parses one descriptor into `nodes` and returns its expansion.
  std::int64_t item(std::vector<Node>& nodes) {
    Node node;
    std::int64_t children = 0;
    char c = peek();
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      ++pos;
      c = peek();
    }
    std::optional<int> count = number();
    c = peek();
    if (negative && c != 'P') return refuse("a sign belongs only before P");
    if (c == '\0') return refuse("a count without a descriptor");
    if (c == '\'' || c == '"') {
      if (count) return refuse("a count before a quoted text");
      node.text = quoted(text[pos]);
      nodes.push_back(std::move(node));
      return expansion(nodes.back(), 0);
    }
    ++pos;
    switch (c) {
      case '(':
        node.kind = NodeKind::group;
        node.count = count.value_or(1);
        if (++depth > nesting_limit)
          return refuse("groups nested more than " + std::to_string(nesting_limit) + " deep");
        node.children = list(true, children);
        --depth;
        break;
      case 'X':
        node.kind = NodeKind::blanks;
        node.count = count.value_or(1);
        break;
      case 'P':
        if (!count) return refuse("P needs a scale factor");
        node.kind = NodeKind::scale;
        node.count = negative ? -*count : *count;
        break;
      case 'H': {
        if (!count || pos + *count > text.size()) return refuse("bad H text");
        node.text = std::string(text.substr(pos, *count));
        pos += *count;
        break;
      }
      case '/':
        node.kind = NodeKind::slash;
        node.count = count.value_or(1);
        break;
      case ':':
        node.kind = NodeKind::colon;
        break;
      case '\\':
      case '$':
        node.kind = NodeKind::backslash;
        break;
      case 'A':
      case 'I':
      case 'F':
      case 'E':
      case 'D':
        node.kind = NodeKind::data;
        node.letter = c;
        node.count = count.value_or(1);
        data_sizes(node);
        break;
      default:
        --pos;
        return refuse(std::string("unknown descriptor '") + text[pos] + "'");
    }
    if (count && *count == 0 && node.kind != NodeKind::scale) return refuse("a repeat count of 0");
    nodes.push_back(std::move(node));
    return expansion(nodes.back(), children);
  }

  void data_sizes(Node& node) {
    std::optional<int> w = number();
    if (node.letter == 'A') {
      node.width = w.value_or(-1);
      return;
    }
    if (!w) return fail(std::string("a width for ") + node.letter);
    node.width = *w;
    if (peek() == '.') {
      ++pos;
      std::optional<int> d = number();
      if (!d) return fail("digits after '.'");
      node.digits = *d;
    } else if (node.letter != 'I') {
      return fail(std::string("a decimal count for ") + node.letter);
    }
    if (node.letter == 'E' && peek() == 'E') {
      ++pos;
      std::optional<int> e = number();
      if (!e) return fail("an exponent width");
      node.exponent = *e;
    }
  }

  std::string quoted(char quote) {
    std::string out;
    ++pos;
    for (;;) {
      if (pos >= text.size()) {
        fail("an unclosed text");
        return out;
      }
      if (text[pos] == quote) {
        if (pos + 1 < text.size() && text[pos + 1] == quote) {
          out.push_back(quote);
          pos += 2;
          continue;
        }
        ++pos;
        return out;
      }
      out.push_back(text[pos++]);
    }
  }
};

// The format's descriptors, without the outer parentheses when it has them.
std::vector<Node> parse_format(std::string_view format, std::string& error) {
  std::size_t first = format.find_first_not_of(" \t");
  std::size_t last = format.find_last_not_of(" \t");
  Parser parser;
  parser.text = format;
  std::vector<Node> nodes;
  std::int64_t size = 0;
  if (first != std::string_view::npos && format[first] == '(' && format[last] == ')') {
    parser.pos = first + 1;
    nodes = parser.list(true, size);
    if (parser.error.empty() && !parser.at_end()) parser.fail("text after the closing ')'");
  } else {
    nodes = parser.list(false, size);
  }
  if (!parser.error.empty()) error = "bad format \"" + std::string(format) + "\": " + parser.error;
  return nodes;
}

// ---- Numbers ----

// |v| = 0.digits x 10^exponent, exactly: a double has a finite decimal expansion, and
// printf gives every digit of it when asked for enough.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

Decimal exact_decimal(double magnitude) {
  Decimal out;
  if (magnitude == 0.0) {
    out.digits.assign(1, '0');
    return out;
  }
  int binary_exponent = 0;
  std::frexp(magnitude, &binary_exponent);
  const int fraction_digits = binary_exponent < 53 ? 53 - binary_exponent : 0;
  const int leading = static_cast<int>(std::floor(binary_exponent * 0.30103));
  const int precision = std::max(17, leading + fraction_digits + 3);
  std::array<char, 1400> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.*e", precision, magnitude);
  std::string_view printed(buffer.data());
  std::size_t e = printed.find('e');
  out.digits.push_back(printed[0]);
  out.digits.append(printed.substr(2, e - 2));
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  out.exponent = std::atoi(printed.data() + e + 1) + 1;
  return out;
}

// Adds one to a string of decimal digits; a carry out of the top grows it by one digit.
void increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// The first `keep` digits rounded half away from zero on the exact value.
std::string round_to(const Decimal& d, int keep) {
  if (keep <= 0) return (keep == 0 && d.digits[0] >= '5') ? "1" : "";
  std::string out = d.digits.substr(0, keep);
  out.resize(keep, '0');
  if (static_cast<std::size_t>(keep) < d.digits.size() && d.digits[keep] >= '5') increment(out);
  return out;
}

std::string fit(std::string text, int width) {
  if (width < 0) return text;
  if (static_cast<int>(text.size()) > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

// From the bits: a comparison, as std::isnan may compile to, raises the invalid
// trap on a signalling NaN.
bool is_nan(double v) {
  return (std::bit_cast<std::uint64_t>(v) & ~(std::uint64_t{1} << 63)) > 0x7ff0000000000000u;
}

// A signalling NaN made quiet, sign and payload kept: printf tells a NaN by a
// comparison, which traps on a signalling one.
double quieted(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return is_nan(v) ? std::bit_cast<double>(bits | std::uint64_t{1} << 51) : v;
}

std::optional<std::string> special_value(double v) {
  if (is_nan(v)) return "NaN";
  if (std::isinf(v)) return std::signbit(v) ? "-Infinity" : "Infinity";
  return std::nullopt;
}

bool negative_value(double v) { return !is_nan(v) && v < 0.0; }

std::string format_fixed(double value, int width, int decimals, int scale) {
  if (auto special = special_value(value)) return fit(*special, width);
  Decimal d = exact_decimal(std::fabs(value));
  if (value != 0.0) d.exponent += scale;
  // Its integer digits, the point and the decimals already overflow the field: no
  // need to round a huge scale factor's digits out.
  if (std::max(d.exponent, 0) + 1 + decimals > width) return std::string(width, '*');
  std::string n = round_to(d, d.exponent + decimals);  // |value| x 10^decimals, rounded
  if (n.size() < static_cast<std::size_t>(decimals)) n.insert(0, decimals - n.size(), '0');
  std::string integer_part = n.substr(0, n.size() - decimals);
  std::size_t nonzero = integer_part.find_first_not_of('0');
  // No zero before the point, unless the field would hold no digit at all.
  integer_part = nonzero != std::string::npos ? integer_part.substr(nonzero)
                 : decimals == 0              ? "0"
                                              : "";
  std::string text = negative_value(value) ? "-" : "";
  text += integer_part + "." + n.substr(n.size() - decimals);
  return fit(text, width);
}

std::string format_exponential(double value, int width, int decimals, int exponent_width, int scale,
                               char letter) {
  if (auto special = special_value(value)) return fit(*special, width);
  if (scale <= -decimals || scale > decimals + 1) return std::string(std::max(width, 0), '*');
  const int significant = scale <= 0 ? decimals + scale : decimals + 1;
  Decimal d = exact_decimal(std::fabs(value));
  std::string n;
  int exponent = 0;
  if (value == 0.0) {
    n.assign(significant, '0');
  } else {
    n = round_to(d, significant);
    exponent = d.exponent;
    if (static_cast<int>(n.size()) > significant) {
      n.pop_back();
      ++exponent;
    }
    exponent -= scale;
  }
  std::string text = negative_value(value) ? "-" : "";
  if (scale <= 0) {
    text += '.';
    text.append(static_cast<std::size_t>(-scale), '0');
    text += n;
  } else {
    text += n.substr(0, scale) + "." + n.substr(scale);
  }
  const int magnitude = std::abs(exponent);
  const char sign = exponent < 0 ? '-' : '+';
  std::string digits = std::to_string(magnitude);
  if (exponent_width > 0) {
    if (static_cast<int>(digits.size()) > exponent_width) return std::string(width, '*');
    text += letter;
    text += sign;
    text += std::string(exponent_width - digits.size(), '0') + digits;
  } else if (magnitude <= 99) {
    text += letter;
    text += sign;
    text += std::string(2 - digits.size(), '0') + digits;
  } else if (magnitude <= 999) {
    text += sign;
    text += digits;
  } else {
    return std::string(width, '*');
  }
  return fit(text, width);
}

std::string format_integer(std::int64_t value, int width, int minimum_digits) {
  std::string digits;
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  if (!(magnitude == 0 && minimum_digits == 0)) digits = std::to_string(magnitude);
  if (minimum_digits > 0 && digits.size() < static_cast<std::size_t>(minimum_digits))
    digits.insert(0, minimum_digits - digits.size(), '0');
  if (value < 0) digits.insert(digits.begin(), '-');
  return fit(digits, width == 0 ? -1 : width);
}

const char* kind_name(FormatItem::Kind kind) {
  switch (kind) {
    case FormatItem::Kind::integer:
      return "an integer";
    case FormatItem::Kind::real:
      return "a real";
    case FormatItem::Kind::text:
      return "a text";
  }
  return "an item";
}

std::string descriptor_name(const Node& node) {
  std::string name(1, node.letter);
  if (node.width >= 0) name += std::to_string(node.width);
  if (node.digits >= 0) {
    name += '.';
    name += std::to_string(node.digits);
  }
  return name;
}

// ---- Running a format ----

struct Run {
  explicit Run(const std::vector<FormatItem>& all) : items(all) {}
  const std::vector<FormatItem>& items;
  std::size_t next = 0;
  int scale = 0;
  bool leave_open = false;
  bool ended = false;          // a data descriptor or ':' found no item
  bool ended_at_data = false;  // ... and it was a data descriptor
  std::string line;
  // Blanks of nX count only once something follows them on the line: a line that a
  // missing item ends right after an X ends without trailing blanks.
  int pending_blanks = 0;
  std::vector<std::string> lines;
  std::string error;

  bool items_left() const { return next < items.size(); }

  void put(std::string_view text) {
    if (pending_blanks > 0) line.append(static_cast<std::size_t>(pending_blanks), ' ');
    pending_blanks = 0;
    line.append(text);
  }

  void end_line() {
    pending_blanks = 0;
    lines.push_back(std::move(line));
    line.clear();
  }

  void run(const std::vector<Node>& nodes, std::size_t from) {
    for (std::size_t i = from; i < nodes.size() && !ended && error.empty(); ++i) step(nodes[i]);
  }

  void step(const Node& node) {
    switch (node.kind) {
      case NodeKind::literal:
        put(node.text);
        break;
      case NodeKind::blanks:
        pending_blanks += node.count;
        break;
      case NodeKind::slash:
        for (int k = 0; k < node.count; ++k) end_line();
        break;
      case NodeKind::colon:
        if (!items_left()) ended = true;
        break;
      case NodeKind::backslash:
        if (!items_left()) leave_open = true;
        break;
      case NodeKind::scale:
        scale = node.count;
        break;
      case NodeKind::data:
        for (int k = 0; k < node.count && !ended && error.empty(); ++k) {
          if (!items_left()) {
            ended = ended_at_data = true;
            break;
          }
          const std::string text = render_item(node, items[next++]);
          put(text);
        }
        break;
      case NodeKind::group:
        for (int k = 0; k < node.count && !ended && error.empty(); ++k) run(node.children, 0);
        break;
    }
  }

  std::string render_item(const Node& node, const FormatItem& item) {
    const auto expected = node.letter == 'A'   ? FormatItem::Kind::text
                          : node.letter == 'I' ? FormatItem::Kind::integer
                                               : FormatItem::Kind::real;
    if (item.kind != expected) {
      error = "item " + std::to_string(next) + " is " + kind_name(item.kind) + ", but " +
              descriptor_name(node) + " expects " + kind_name(expected);
      return {};
    }
    switch (node.letter) {
      case 'A': {
        if (node.width < 0) return item.text;
        const std::size_t w = static_cast<std::size_t>(node.width);
        if (item.text.size() >= w) return item.text.substr(0, w);
        return std::string(w - item.text.size(), ' ') + item.text;
      }
      case 'I':
        return format_integer(item.integer, node.width, node.digits);
      case 'F':
        return format_fixed(item.real, node.width, node.digits, scale);
      default:
        return format_exponential(item.real, node.width, node.digits, node.exponent, scale,
                                  node.letter);
    }
  }
};

bool has_data(std::span<const Node> nodes) {
  for (const auto& n : nodes)
    if (n.kind == NodeKind::data || (n.kind == NodeKind::group && has_data(n.children)))
      return true;
  return false;
}

}  // namespace

RenderedLines render_onto(std::string_view format, const std::vector<FormatItem>& items,
                          std::string_view open_text, bool has_open_line, std::string& error) {
  RenderedLines out;
  error.clear();
  std::vector<Node> nodes = parse_format(format, error);
  if (!error.empty()) return out;

  Run run(items);
  if (has_open_line) run.line = std::string(open_text);
  // Reversion restarts at the last group of the outermost level, or at the beginning.
  std::size_t reversion = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].kind == NodeKind::group) reversion = i;
  if (!items.empty() && !has_data(nodes)) {
    error = "format \"" + std::string(format) + "\" has no descriptor for its items";
    return out;
  }

  run.run(nodes, 0);
  const bool reversion_takes_items = has_data({nodes.begin() + reversion, nodes.end()});
  if (!run.ended && run.error.empty() && run.items_left() && !reversion_takes_items) {
    // Going on from that group would write lines without end and never use an item.
    error = "format \"" + std::string(format) +
            "\": items are left, but the part it goes on "
            "from has no descriptor for them";
    return out;
  }
  while (!run.ended && run.error.empty() && run.items_left()) {
    run.end_line();
    run.run(nodes, reversion);
  }
  if (!run.error.empty()) {
    error = "format \"" + std::string(format) + "\": " + run.error;
    return out;
  }
  if (run.ended_at_data && run.next == 0) {
    // The first data descriptor found no item: nothing is written, but a line left
    // open before is ended.
    out.wrote_nothing = true;
    if (has_open_line) out.lines.emplace_back(open_text);
    return out;
  }
  // A line left open keeps its position for the next write.
  if (run.leave_open) run.put("");
  run.end_line();
  out.lines = std::move(run.lines);
  out.open_line = run.leave_open;
  return out;
}

RenderedLines render_format(std::string_view format, const std::vector<FormatItem>& items) {
  std::string error;
  RenderedLines out = render_onto(format, items, {}, false, error);
  out.error = error;
  return out;
}

std::string render_free_format(const std::vector<FormatItem>& items) {
  std::string line;
  std::array<char, 64> buffer{};
  for (const auto& item : items) {
    line += ' ';
    switch (item.kind) {
      case FormatItem::Kind::integer:
        line += std::to_string(item.integer);
        break;
      case FormatItem::Kind::real:
        std::snprintf(buffer.data(), buffer.size(), "%.9G", quieted(item.real));
        line += buffer.data();
        break;
      case FormatItem::Kind::text:
        line += item.text;
        break;
    }
  }
  return line;
}

}  // namespace runtime
