/*
 * Exposes the update steps as the "updater" plug-in's commands check, download, install and
 * download_and_install. Each command is validated on the calling thread, then queued on a single
 * Worker thread that runs commands one at a time and answers through the command's reply. Plugin
 * holds the state linking the steps: the manifest from the last check, the downloaded bytes and
 * the version now installed. So download needs an earlier check, and install an earlier download.
 * ProgressReporter turns download callbacks into throttled progress events.
 */
#include "shell/updater/updater_plugin.hpp"

#include "platform/thread_annotations.hpp"
#include "shell/updater/updater.hpp"

#include <nlohmann/json.hpp>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace brindle::updater {
namespace {

using nlohmann::json;
using Job = std::function<void(std::stop_token)>;

// One thread that runs the plug-in's commands in order. It starts with the first command, so a Brindle
// that never updates runs no thread for it.
class Worker {
  public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // The thread is started under the lock on the first post, so two racing posts cannot both
    // start one; the notify comes after the job is queued.
    void post(Job job) {
        MutexLock guard(lock_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) {
            thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        }
        ready_.notify_one();
    }

  private:
    void run(std::stop_token stop) {
        // The name's 15 characters fit Linux's 16-byte limit on thread names.
        pthread_setname_np(pthread_self(), "brindle-updater");
        while (true) {
            Job job;
            {
                MutexLock guard(lock_);
                // The wait ends once a job is queued or a stop is requested. After a stop with
                // jobs left, the loop continues; only an empty queue ends the thread.
                ready_.wait(lock_, stop, [this]() REQUIRES(lock_) { return !jobs_.empty(); });
                if (jobs_.empty()) {
                    return;
                }
                // The job is moved out under the lock and run after the lock is released, so post
                // can queue more commands while a long download runs.
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // After a stop request the remaining jobs still run, so each answers; they see the request
            // and end at once.
            job(stop);
        }
    }

    Mutex lock_;
    std::condition_variable_any ready_;
    std::deque<Job> jobs_ GUARDED_BY(lock_);
    std::jthread thread_ GUARDED_BY(lock_); // last: joined before the queue it reads is destroyed
};

// Sends download progress, at most about ten times a second, plus the first and the last report.
class ProgressReporter {
  public:
    // Holds a reference to the sink, so a reporter must not outlive the Plugin that owns the sink;
    // here each lives only inside one command.
    explicit ProgressReporter(const gtk::PluginEventSink& emit) : emit_(emit) {}

    void report(std::string_view phase, std::uint64_t downloaded, std::optional<std::uint64_t> total,
                bool force = false) {
        const auto now = std::chrono::steady_clock::now();
        const bool finished = total && downloaded == *total;
        // After a forced report of 0, a report of 1000 of 5000 at 50 ms is dropped and 2000 at 120
        // ms is sent. Then 5000 of 5000 at 130 ms is sent as final despite the interval, and a
        // repeat of 5000 is dropped as unchanged.
        if (!force && sent_any_ && (downloaded == last_ || (!finished && now - last_time_ < INTERVAL))) {
            return;
        }
        // The state is updated even without a sink, so throttling behaves the same either way.
        sent_any_ = true;
        last_ = downloaded;
        last_time_ = now;
        if (!emit_) {
            return;
        }
        // "total" stays JSON null when the size is unknown.
        json payload = {{"phase", phase}, {"downloaded", downloaded}, {"total", nullptr}};
        if (total) {
            payload["total"] = *total;
        }
        emit_(UPDATE_PROGRESS_EVENT, payload.dump());
    }

  private:
    static constexpr auto INTERVAL = std::chrono::milliseconds(100);
    const gtk::PluginEventSink& emit_;
    bool sent_any_ = false;
    std::uint64_t last_ = 0;
    std::chrono::steady_clock::time_point last_time_;
};

enum class Command : std::uint8_t { Check, Download, Install, DownloadAndInstall };

// Names match exactly and case-sensitively; anything else yields nothing, which the handler
// answers as an unknown command.
std::optional<Command> command_named(std::string_view name) {
    if (name == "check") {
        return Command::Check;
    }
    if (name == "download") {
        return Command::Download;
    }
    if (name == "install") {
        return Command::Install;
    }
    if (name == "download_and_install") {
        return Command::DownloadAndInstall;
    }
    return std::nullopt;
}

using Answer = std::expected<std::string, std::string>;

struct Plugin {
    Plugin(UpdaterConfig c, gtk::PluginEventSink e) : config(std::move(c)), emit(std::move(e)) {
        // Starts as the configured build version and afterwards follows each successful install.
        installed_version = config.current_version;
        if (config.executable_path.empty()) {
            std::error_code error;
            config.executable_path = std::filesystem::canonical("/proc/self/exe", error);
        }
    }

    Answer check(std::stop_token stop) {
        // On failure the offer and archive stay as they were, so a failed check does not discard a
        // finished download.
        auto found = check_for_update(config, installed_version, stop);
        if (!found) {
            return std::unexpected(found.error());
        }
        // With no newer version both are cleared, so a stale offer can be neither downloaded nor
        // installed; the answer is the JSON text null.
        if (!*found) {
            offer.reset();
            archive.reset();
            return "null";
        }
        const auto& update = **found;
        // A downloaded archive is kept only if the new offer names the same url and the same
        // signature text.
        if (!offer || offer->url != update.url || offer->signature_text != update.signature_text) {
            archive.reset();
        }
        json answer = {{"version", update.version_text}, {"currentVersion", installed_version}};
        if (update.pub_date) {
            answer["date"] = *update.pub_date;
        }
        if (update.notes) {
            answer["body"] = *update.notes;
        }
        offer = std::move(**found);
        // The replace handler substitutes invalid UTF-8, for instance in the notes, instead of
        // letting dump throw.
        return answer.dump(-1, ' ', false, json::error_handler_t::replace);
    }

    Answer download(std::stop_token stop) {
        if (!offer) {
            return std::unexpected("Brindle has no update to download. Check for updates first.");
        }
        // The archive is cleared before fetching, so a failed or stopped download leaves nothing
        // for install to use.
        archive.reset();
        ProgressReporter progress(emit);
        // A forced first report of 0 with an unknown total marks the start even before any byte
        // arrives.
        progress.report("download", 0, std::nullopt, true);
        auto bytes = download_update(
            config, *offer,
            [&](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
                progress.report("download", downloaded, total);
            },
            stop);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        // A final report with the size as the total; it is dropped if the last callback already
        // reported that count.
        progress.report("download", bytes->size(), bytes->size());
        archive = std::move(*bytes);
        return "null";
    }

    Answer install(std::stop_token stop) {
        if (!offer) {
            return std::unexpected("Brindle has no update to install. Check for updates first.");
        }
        if (!archive) {
            return std::unexpected("Brindle has not downloaded the update yet. Download it first.");
        }
        // Checked just before writing: a stop requested while this job was queued refuses the
        // install instead of replacing the executable.
        if (stop.stop_requested()) {
            return std::unexpected("Brindle is closing, so the update was not installed.");
        }
        ProgressReporter progress(emit);
        progress.report("install", archive->size(), archive->size(), true);
        if (auto installed = install_update(config, *offer, *archive); !installed) {
            return std::unexpected(installed.error());
        }
        progress.report("done", archive->size(), archive->size(), true);
        // After success, later checks compare against the new version, and clearing the offer and
        // archive prevents installing the same update twice. On failure both were kept, so install
        // can be retried.
        installed_version = offer->version_text;
        offer.reset();
        archive.reset();
        return "null";
    }

    Answer run(Command command, std::stop_token stop) {
        switch (command) {
        case Command::Check:
            return check(stop);
        case Command::Download:
            return download(stop);
        case Command::Install:
            return install(stop);
        case Command::DownloadAndInstall:
            // A failed download ends the combined command with its error; install runs only after
            // a successful download.
            if (auto downloaded = download(stop); !downloaded) {
                return downloaded;
            }
            return install(stop);
        }
        return std::unexpected("Brindle's updater received an unknown command.");
    }

    UpdaterConfig config;
    gtk::PluginEventSink emit;
    // Touched only on the worker thread.
    std::string installed_version;
    std::optional<UpdateManifest> offer;
    std::optional<std::vector<std::uint8_t>> archive;
    Worker worker; // last: its thread is joined before the fields above go away
};

bool is_json_object(std::string_view text) {
    if (text.empty()) {
        return true; // no arguments at all
    }
    // Any other text must parse as a JSON object, so "[]", "1" or malformed text is refused; the
    // object's contents are never read.
    const auto parsed = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    return !parsed.is_discarded() && parsed.is_object();
}

} // namespace

gtk::PluginCommands make_updater_plugin(UpdaterConfig config, gtk::PluginEventSink emit) {
    // The handle lambda owns the shared_ptr, so the Plugin lives as long as any copy of the
    // returned handler.
    auto plugin = std::make_shared<Plugin>(std::move(config), std::move(emit));
    return gtk::PluginCommands{
        .plugin = "updater",
        .handle =
            [plugin](std::string_view name, std::string_view args_json, CommandReply reply) {
                // Name and argument checks run on the calling thread and reply at once; only valid
                // commands reach the worker.
                const auto command = command_named(name);
                if (!command) {
                    reply(std::unexpected(
                        CommandError{ErrorCode::UnknownCommand,
                                     "Brindle's updater has no command \"" + std::string(name) + "\"."}));
                    return;
                }
                if (!is_json_object(args_json)) {
                    reply(std::unexpected(CommandError{ErrorCode::InvalidArguments,
                                                       "The updater command \"" + std::string(name) +
                                                           "\" takes a JSON object as its arguments."}));
                    return;
                }
                // The job captures a raw pointer, not the shared_ptr. The job sits in the Plugin's
                // own queue, so holding the shared_ptr there would make the Plugin keep itself
                // alive.
                Plugin* self = plugin.get();
                plugin->worker.post([self, command = *command, reply = std::move(reply)](
                                        std::stop_token stop) { reply(self->run(command, stop)); });
            },
    };
}

} // namespace brindle::updater
