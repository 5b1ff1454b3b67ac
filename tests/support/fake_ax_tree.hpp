#pragma once
// An in-memory accessibility tree built from a compact fixture text, for the caret probe's tests.
//
//   # a comment
//   system:                                  the system-wide element
//     AXFocusedApplication = @app
//     AXFocusedUIElement = @field
//   app: pid=42                              an element, optionally with pid=<n> and pid_error=<n>
//     AXRole = "AXApplication"
//     AXWindows = [@w0, null, @w1 * 7]       an array; "* n" repeats an entry, null is a null entry
//   field:
//     AXRole = "AXTextField"
//     AXSelectedTextRange = range(5, 0)
//     AXBoundsForRange(range(4, 1)) = rect(300, 40, 8, 16)
//     AXFrame = error(-25212)                no value, that error
//     AXPosition = point(1, 2) error(-1)     a value and an error together
//     AXSize = size(nan, inf) undecodable    a geometry value that does not decode
//     AXValue = other                        a value of another kind
//
// Values: "text" (with \" \\ \n \t \r \0 and \xHH escapes), true, false, @name, [...], range(l, n),
// rect(x, y, w, h), point(x, y), size(w, h) (numbers may be inf, -inf, nan or -0), other. An attribute
// that is not listed answers -25205 without a value, a parameterised one -25213. Without a "system"
// element the tree gives no system-wide element. A malformed fixture throws std::invalid_argument with
// the line number.
//
// Every read is counted and logged, and a hook can run before each read (to block, or to move a clock).

#include "platform/ax_element.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::testing {

class FakeAxTree final : public AccessibilityTree {
  public:
    explicit FakeAxTree(std::string_view fixture = "");
    ~FakeAxTree() override;
    FakeAxTree(const FakeAxTree&) = delete;
    FakeAxTree& operator=(const FakeAxTree&) = delete;

    // Replaces the whole tree.
    void load(std::string_view fixture);

    AxElementRef create_system_wide_element() override;

    // The element of that name (throws when there is none).
    AxElementRef element(const std::string& name);
    // Runs before every attribute read, with the element's name and the attribute.
    void set_read_hook(std::function<void(const std::string& element, const std::string& attribute)> hook);
    // How often `attribute` of `element` was read (parameterised reads included).
    int reads(const std::string& element, const std::string& attribute);
    // Every read so far as "element.attribute", in order.
    std::vector<std::string> read_log();
    int system_wide_requests();

    struct Fixture; // the parsed fixture

  private:
    class Element;
    friend class Element;
    AxAttributeResult read(const std::string& element, const std::string& attribute,
                           const AxValue* parameter);
    AxPidResult pid_of(const std::string& element);
    void note_read(const std::string& element, const std::string& attribute);

    std::mutex lock_;
    std::unique_ptr<Fixture> fixture_;
    std::map<std::string, std::shared_ptr<Element>> elements_;
    std::function<void(const std::string&, const std::string&)> hook_;
    std::map<std::pair<std::string, std::string>, int> counts_;
    std::vector<std::string> log_;
    int system_wide_requests_ = 0;
};

} // namespace brindle::testing
