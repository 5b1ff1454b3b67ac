#pragma once
// The general pasteboard on X11: the CLIPBOARD selection. The change count comes from the XFixes
// watcher, reads go through the reader's connection, writes through the owner thread.
//
// Where it can only approximate: X11 has no pasteboard that keeps content by itself. What Brindle writes
// stays on the clipboard only while Brindle runs (a clipboard manager may keep a copy), and clearing
// takes the ownership with no content rather than emptying a shared store.

#include "platform/pasteboard.hpp"
#include "platform/x11/clipboard_change_counter.hpp"
#include "platform/x11/clipboard_owner.hpp"
#include "platform/x11/clipboard_reader.hpp"

#include <memory>

namespace brindle::x11 {

class X11Pasteboard final : public Pasteboard {
  public:
    // Without an X server every part is missing: the count stays 0, reads give nothing, writes fail.
    X11Pasteboard(std::unique_ptr<ClipboardChangeCounter> counter, std::unique_ptr<ClipboardReader> reader,
                  std::unique_ptr<ClipboardOwner> owner);

    std::int64_t change_count() override;
    bool wait_for_change(std::int64_t seen, std::uint64_t timeout_ms) override;
    bool announces_changes() const override;
    void begin_read_pass() override;
    void end_read_pass() override;
    bool content_is_concealed() override;
    std::optional<PasteboardContents> read_contents() override;
    bool set_contents(const PasteboardContents& contents) override;
    bool wait_until_requested(std::uint64_t timeout_ms) override;
    std::optional<std::vector<std::uint8_t>> data_for_type(PasteboardType type) override;
    void clear_contents() override;
    bool set_string(std::string_view utf8, PasteboardType type) override;
    bool set_data(const std::uint8_t* data, std::size_t size, PasteboardType type) override;

  protected:
    std::optional<std::string> raw_string_for_type(PasteboardType type) override;

  private:
    std::unique_ptr<ClipboardChangeCounter> counter_;
    std::unique_ptr<ClipboardReader> reader_;
    std::unique_ptr<ClipboardOwner> owner_;
};

} // namespace brindle::x11
