/*
 * Builds an in-memory accessibility tree from fixture text and answers attribute reads from it.
 * load goes through the text line by line. A first-column 'name:' line opens an element and sets
 * its pid options. Each indented 'Name = value' line is parsed by ValueParser into a
 * FixtureAttribute, stored by name or, when the name carries '(parameter)', in the element's
 * parameterized list. Element handles hold only the tree and a name and forward every read to
 * FakeAxTree::read, which counts and logs the read, runs the hook, and then builds fresh AxValues
 * from the stored fixture under lock_.
 */
#include "support/fake_ax_tree.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace brindle::testing {

// The parsed fixture format; a named namespace because FakeAxTree::Fixture holds these types.
namespace fake_ax_fixture {

// The kind decides which fields matter: text for String and Element, flag for Boolean, entries for
// Array, and numbers for the geometry kinds (Range, Point and Size use the first two, Rect all
// four). decoding is set only by geometry values.
struct FixtureValue {
    enum class Kind {
        Null,
        String,
        Boolean,
        Array,
        Element,
        Range,
        Rect,
        Point,
        Size,
        Other
    } kind = Kind::Null;
    std::string text; // string bytes, or the referenced element's name
    bool flag = false;
    std::vector<FixtureValue> entries;
    double numbers[4] = {0, 0, 0, 0};
    AxDecoding decoding = AxDecoding::Decodes;
};

// A read returns error as its status together with value when present, so a fixture line can give
// a value, an error, or both.
struct FixtureAttribute {
    std::int32_t error = AX_SUCCESS;
    std::optional<FixtureValue> value;
};

// Matched on a read by attribute name and, through same_parameter, by the read's parameter.
struct FixtureParameterized {
    std::string attribute;
    FixtureValue parameter;
    FixtureAttribute answer;
};

// pid() returns pid_error and pid together. attributes is keyed by name, so a name repeated in one
// element keeps its last line. parameterized keeps fixture order, and the first match wins.
struct FixtureElement {
    std::int32_t pid = 0;
    std::int32_t pid_error = AX_SUCCESS;
    std::map<std::string, FixtureAttribute> attributes;
    std::vector<FixtureParameterized> parameterized;
};

// Reads one line's value text.
class ValueParser {
  public:
    // text_ is a view, so the line's text must outlive the parser. line_ only feeds error
    // messages. pos_ only moves forward, and every helper skips whitespace first.
    ValueParser(std::string_view text, int line) : text_(text), line_(line) {}

    // Accepts 'error(n)' alone, a value alone, or a value followed by 'error(n)'. Any text left
    // after these makes end() throw.
    FixtureAttribute attribute() {
        FixtureAttribute parsed;
        skip();
        if (word_ahead("error")) {
            parsed.error = error_code();
        } else {
            parsed.value = value();
            skip();
            if (word_ahead("error")) {
                parsed.error = error_code();
            }
        }
        end();
        return parsed;
    }

    // Parses the text between a parameterised attribute's parentheses, which must hold exactly one
    // value.
    FixtureValue single_value() {
        FixtureValue parsed = value();
        end();
        return parsed;
    }

  private:
    // Every parse error becomes std::invalid_argument carrying the line number and the whole value
    // text.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument("fixture line " + std::to_string(line_) + ": " + what + " in '" +
                                    std::string(text_) + "'");
    }
    void skip() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
    }
    void end() {
        skip();
        if (pos_ != text_.size()) {
            fail("unexpected text");
        }
    }
    // Only compares a prefix and consumes nothing, so callers consume the word with identifier()
    // afterwards.
    bool word_ahead(std::string_view word) {
        skip();
        return text_.substr(pos_, word.size()) == word;
    }
    void expect(char c) {
        skip();
        if (pos_ >= text_.size() || text_[pos_] != c) {
            fail(std::string("expected '") + c + "'");
        }
        ++pos_;
    }
    bool accept(char c) {
        skip();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    std::string identifier() {
        skip();
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            ++pos_;
        }
        if (start == pos_) {
            fail("expected a name");
        }
        return std::string(text_.substr(start, pos_ - start));
    }
    // The rest is copied into a std::string so strtod gets a terminated buffer. strtod accepts
    // signs, inf and nan, which is how fixtures write nan or -0. For example, on '4, 1)' it
    // returns 4 and pos_ moves by one.
    double number() {
        skip();
        const std::string rest(text_.substr(pos_));
        char* end = nullptr;
        const double value = std::strtod(rest.c_str(), &end);
        if (end == rest.c_str()) {
            fail("expected a number");
        }
        pos_ += static_cast<std::size_t>(end - rest.c_str());
        return value;
    }
    // The code is read as a double and truncated, so 'error(-25212)' gives -25212.
    std::int32_t error_code() {
        identifier(); // "error"
        expect('(');
        const double code = number();
        expect(')');
        return static_cast<std::int32_t>(code);
    }
    // After '\x' exactly the next two characters are read as hex. Any other escaped character
    // stands for itself, so an escaped quote or backslash is kept literally. Text that ends before
    // a closing quote makes the final expect throw.
    std::string quoted() {
        expect('"');
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c == '\\' && pos_ < text_.size()) {
                const char e = text_[pos_++];
                switch (e) {
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case '0':
                    c = '\0';
                    break;
                case 'x':
                    c = static_cast<char>(std::stoi(std::string(text_.substr(pos_, 2)), nullptr, 16));
                    pos_ += 2;
                    break;
                default:
                    c = e;
                }
            }
            out.push_back(c);
        }
        expect('"');
        return out;
    }
    // Reads `count` comma-separated numbers into numbers[0..count-1]. A trailing 'undecodable'
    // word makes read build the value with AxDecoding::Fails.
    void geometry(FixtureValue& parsed, FixtureValue::Kind kind, int count) {
        parsed.kind = kind;
        expect('(');
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                expect(',');
            }
            parsed.numbers[i] = number();
        }
        expect(')');
        if (word_ahead("undecodable")) {
            identifier();
            parsed.decoding = AxDecoding::Fails;
        }
    }
    // The first character picks the form: '"' starts a string, '@' an element reference and '[' an
    // array. Anything else must be a bare word naming a literal or a geometry value.
    FixtureValue value() {
        FixtureValue parsed;
        skip();
        if (pos_ >= text_.size()) {
            fail("expected a value");
        }
        const char c = text_[pos_];
        if (c == '"') {
            parsed.kind = FixtureValue::Kind::String;
            parsed.text = quoted();
            return parsed;
        }
        if (c == '@') {
            ++pos_;
            parsed.kind = FixtureValue::Kind::Element;
            parsed.text = identifier();
            return parsed;
        }
        if (c == '[') {
            ++pos_;
            parsed.kind = FixtureValue::Kind::Array;
            if (accept(']')) {
                return parsed;
            }
            do {
                // The comma operator consumes 'null' and yields a default FixtureValue. Its Null
                // kind becomes a nullptr entry when the array is read.
                FixtureValue entry = word_ahead("null") ? (identifier(), FixtureValue{}) : value();
                int repeat = 1;
                // '* n' pushes n copies of the entry, so '@w1 * 7' adds seven references to w1.
                if (accept('*')) {
                    repeat = static_cast<int>(number());
                }
                for (int i = 0; i < repeat; ++i) {
                    parsed.entries.push_back(entry);
                }
            } while (accept(','));
            expect(']');
            return parsed;
        }
        const std::string word = identifier();
        if (word == "true" || word == "false") {
            parsed.kind = FixtureValue::Kind::Boolean;
            parsed.flag = word == "true";
        } else if (word == "range") {
            geometry(parsed, FixtureValue::Kind::Range, 2);
        } else if (word == "rect") {
            geometry(parsed, FixtureValue::Kind::Rect, 4);
        } else if (word == "point") {
            geometry(parsed, FixtureValue::Kind::Point, 2);
        } else if (word == "size") {
            geometry(parsed, FixtureValue::Kind::Size, 2);
        } else if (word == "other") {
            parsed.kind = FixtureValue::Kind::Other;
        } else {
            fail("unknown value '" + word + "'");
        }
        return parsed;
    }

    std::string_view text_;
    int line_;
    std::size_t pos_ = 0;
};

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// A '#' outside a quoted string starts a comment.
std::string_view strip_comment(std::string_view line) {
    // Inside quotes a backslash skips the next character, so an escaped quote does not end the
    // string. '"a#b" # note' keeps '"a#b"'.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && quoted) {
            ++i;
        } else if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == '#' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Only a Range fixture value can match. Its numbers are truncated to int64 and compared with the
// parameter's range, and a parameter without a range value never matches.
bool same_parameter(const FixtureValue& parsed, const AxValue& parameter) {
    if (parsed.kind != FixtureValue::Kind::Range) {
        return false;
    }
    const auto range = parameter.range_value();
    return range && range->location == static_cast<std::int64_t>(parsed.numbers[0]) &&
           range->length == static_cast<std::int64_t>(parsed.numbers[1]);
}

} // namespace fake_ax_fixture

using namespace fake_ax_fixture;

struct FakeAxTree::Fixture {
    std::map<std::string, FixtureElement> elements;
};

// Keeps just a reference to the tree and its name, so every call looks up the tree's current
// fixture. The tree must outlive every handle.
class FakeAxTree::Element final : public AxElement {
  public:
    Element(FakeAxTree& tree, std::string name) : tree_(tree), name_(std::move(name)) {}
    AxAttributeResult copy_attribute_value(std::string_view attribute) override {
        return tree_.read(name_, std::string(attribute), nullptr);
    }
    AxAttributeResult copy_parameterized_attribute_value(std::string_view attribute,
                                                         const AxValue& parameter) override {
        return tree_.read(name_, std::string(attribute), &parameter);
    }
    AxPidResult pid() override { return tree_.pid_of(name_); }

  private:
    FakeAxTree& tree_;
    std::string name_;
};

// The default empty text yields a tree with no elements and no system-wide element.
FakeAxTree::FakeAxTree(std::string_view fixture) {
    load(fixture);
}
FakeAxTree::~FakeAxTree() = default;

// Everything is parsed into a fresh Fixture and swapped in only at the end, so a throw leaves the
// previous tree in place.
void FakeAxTree::load(std::string_view fixture) {
    auto parsed = std::make_unique<Fixture>();
    FixtureElement* current = nullptr;
    int line_number = 0;
    std::vector<std::pair<int, std::string>> references;
    // A recursive lambda passes itself as `self`. It records every '@name' at any array depth with
    // its line, so references can be checked once every element is known.
    const auto note_references = [&](const FixtureValue& value, int line, auto& self) -> void {
        if (value.kind == FixtureValue::Kind::Element) {
            references.emplace_back(line, value.text);
        }
        for (const FixtureValue& entry : value.entries) {
            self(entry, line, self);
        }
    };
    while (!fixture.empty()) {
        ++line_number;
        const std::size_t newline = fixture.find('\n');
        std::string_view raw = fixture.substr(0, newline);
        // With no newline left, the whole remainder is the last line.
        fixture.remove_prefix(newline == std::string_view::npos ? fixture.size() : newline + 1);
        const std::string_view line = trim(strip_comment(raw));
        if (line.empty()) {
            continue;
        }
        // Indentation is judged on the raw line before trimming. A line starting in the first
        // column opens an element.
        const bool indented = std::isspace(static_cast<unsigned char>(raw.front()));
        if (!indented) {
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                throw std::invalid_argument("fixture line " + std::to_string(line_number) +
                                            ": expected 'name:' to start an element");
            }
            const std::string name(trim(line.substr(0, colon)));
            // operator[] creates the element or reopens an existing one, so a second 'name:' block
            // adds to the first.
            current = &parsed->elements[name];
            std::string_view options = trim(line.substr(colon + 1));
            // Options are separated by spaces. A key without '=' gets 0, and 'pid=42 pid_error=-1'
            // sets both fields.
            while (!options.empty()) {
                const std::size_t space = options.find(' ');
                const std::string_view option = options.substr(0, space);
                options = trim(space == std::string_view::npos ? std::string_view{} : options.substr(space));
                const std::size_t equals = option.find('=');
                const std::string key(option.substr(0, equals));
                const int value =
                    equals == std::string_view::npos ? 0 : std::stoi(std::string(option.substr(equals + 1)));
                if (key == "pid") {
                    current->pid = value;
                } else if (key == "pid_error") {
                    current->pid_error = value;
                } else {
                    throw std::invalid_argument("fixture line " + std::to_string(line_number) +
                                                ": unknown option " + key);
                }
            }
            continue;
        }
        if (current == nullptr) {
            throw std::invalid_argument("fixture line " + std::to_string(line_number) +
                                        ": attribute outside an element");
        }
        // The first ' = ' with spaces on both sides separates the name from the answer, which
        // starts three characters later.
        const std::size_t equals = line.find(" = ");
        if (equals == std::string_view::npos) {
            throw std::invalid_argument("fixture line " + std::to_string(line_number) +
                                        ": expected 'Name = value'");
        }
        const std::string_view left = trim(line.substr(0, equals));
        FixtureAttribute answer = ValueParser(line.substr(equals + 3), line_number).attribute();
        if (answer.value) {
            note_references(*answer.value, line_number, note_references);
        }
        // 'AXBoundsForRange(range(4, 1))' splits into the name before the first '(' and the text
        // between it and the final ')', which is parsed as one value.
        const std::size_t paren = left.find('(');
        if (paren == std::string_view::npos) {
            current->attributes[std::string(left)] = std::move(answer);
        } else {
            if (left.back() != ')') {
                throw std::invalid_argument("fixture line " + std::to_string(line_number) +
                                            ": unclosed parameter");
            }
            const FixtureValue parameter =
                ValueParser(left.substr(paren + 1, left.size() - paren - 2), line_number).single_value();
            current->parameterized.push_back(
                {std::string(left.substr(0, paren)), parameter, std::move(answer)});
        }
    }
    // Checked only after every line is read, so a reference may name an element defined further
    // down.
    for (const auto& [line, name] : references) {
        if (!parsed->elements.contains(name)) {
            throw std::invalid_argument("fixture line " + std::to_string(line) + ": no element named " +
                                        name);
        }
    }
    // Only the swap is locked. Every element gets a new handle, so later lookups and Element
    // values come from the new tree.
    std::lock_guard guard(lock_);
    fixture_ = std::move(parsed);
    elements_.clear();
    for (const auto& [name, element] : fixture_->elements) {
        elements_[name] = std::make_shared<Element>(*this, name);
    }
}

// Counts every request, including those that return nullptr because the fixture has no 'system'
// element.
AxElementRef FakeAxTree::create_system_wide_element() {
    std::lock_guard guard(lock_);
    ++system_wide_requests_;
    const auto it = elements_.find("system");
    return it == elements_.end() ? nullptr : it->second;
}

// elements_.at throws std::out_of_range for an unknown name.
AxElementRef FakeAxTree::element(const std::string& name) {
    std::lock_guard guard(lock_);
    return elements_.at(name);
}

void FakeAxTree::set_read_hook(std::function<void(const std::string&, const std::string&)> hook) {
    std::lock_guard guard(lock_);
    hook_ = std::move(hook);
}

// Counts are keyed by the (element, attribute) pair, and a pair never read gives 0.
int FakeAxTree::reads(const std::string& element, const std::string& attribute) {
    std::lock_guard guard(lock_);
    const auto it = counts_.find({element, attribute});
    return it == counts_.end() ? 0 : it->second;
}

std::vector<std::string> FakeAxTree::read_log() {
    std::lock_guard guard(lock_);
    return log_;
}

int FakeAxTree::system_wide_requests() {
    std::lock_guard guard(lock_);
    return system_wide_requests_;
}

// The hook is copied under the lock, so set_read_hook may replace it concurrently. Counting and
// logging happen before the hook runs, so a blocked hook's read is already visible to the test.
void FakeAxTree::note_read(const std::string& element, const std::string& attribute) {
    std::function<void(const std::string&, const std::string&)> hook;
    {
        std::lock_guard guard(lock_);
        ++counts_[{element, attribute}];
        log_.push_back(element + "." + attribute);
        hook = hook_;
    }
    if (hook) {
        hook(element, attribute); // outside the lock: it may block
    }
}

// note_read runs before lock_ is taken, because lock_ is not recursive and a hook may call back
// into the tree. An unlisted attribute answers AX_ERROR_ATTRIBUTE_UNSUPPORTED, and an unmatched
// parameterised read answers AX_ERROR_PARAMETERIZED_ATTRIBUTE_UNSUPPORTED, both without a value.
AxAttributeResult FakeAxTree::read(const std::string& element, const std::string& attribute,
                                   const AxValue* parameter) {
    note_read(element, attribute);
    std::lock_guard guard(lock_);
    const FixtureElement& parsed = fixture_->elements.at(element);
    const FixtureAttribute* answer = nullptr;
    if (parameter == nullptr) {
        const auto it = parsed.attributes.find(attribute);
        if (it == parsed.attributes.end()) {
            return {AX_ERROR_ATTRIBUTE_UNSUPPORTED, {}};
        }
        answer = &it->second;
    } else {
        for (const FixtureParameterized& p : parsed.parameterized) {
            if (p.attribute == attribute && same_parameter(p.parameter, *parameter)) {
                answer = &p.answer;
                break;
            }
        }
        if (answer == nullptr) {
            return {AX_ERROR_PARAMETERIZED_ATTRIBUTE_UNSUPPORTED, {}};
        }
    }
    // Every read hands out fresh values, as the system copies them for the reader.
    const auto make = [this](const FixtureValue& v, auto& self) -> AxValueRef {
        using K = FixtureValue::Kind;
        // Recurses through `self`, so arrays are rebuilt entry by entry. A Null entry becomes
        // nullptr inside the array, and an Element value becomes that element's current handle.
        switch (v.kind) {
        case K::Null:
            return nullptr;
        case K::String:
            return AxValue::string(v.text);
        case K::Boolean:
            return AxValue::boolean(v.flag);
        case K::Array: {
            std::vector<AxValueRef> entries;
            for (const FixtureValue& entry : v.entries) {
                entries.push_back(self(entry, self));
            }
            return AxValue::array(std::move(entries));
        }
        case K::Element:
            return AxValue::element(elements_.at(v.text));
        // The range numbers are truncated, so range(5.9, 0) gives location 5.
        case K::Range:
            return AxValue::range(
                {static_cast<std::int64_t>(v.numbers[0]), static_cast<std::int64_t>(v.numbers[1])},
                v.decoding);
        case K::Rect:
            return AxValue::rect({v.numbers[0], v.numbers[1], v.numbers[2], v.numbers[3]}, v.decoding);
        case K::Point:
            return AxValue::point({v.numbers[0], v.numbers[1]}, v.decoding);
        case K::Size:
            return AxValue::size({v.numbers[0], v.numbers[1]}, v.decoding);
        case K::Other:
            return AxValue::other();
        }
        return nullptr;
    };
    // The stored error is returned even when there is a value, so 'point(1, 2) error(-1)' yields
    // both.
    return {answer->error, answer->value ? make(*answer->value, make) : nullptr};
}

// Without options an element answers AX_SUCCESS with pid 0.
AxPidResult FakeAxTree::pid_of(const std::string& element) {
    std::lock_guard guard(lock_);
    const FixtureElement& parsed = fixture_->elements.at(element);
    return {parsed.pid_error, parsed.pid};
}

} // namespace brindle::testing
