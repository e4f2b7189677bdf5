// The transaction journal and the card-read trace.
#include "journal/journal.h"

#include <atomic>

#include "common/text.h"
#include "journal/local_time.h"
#include "journal/log4me.h"
#include "platform/fs.h"

namespace vorla::journal {
namespace {

// The card-read debug switch: once on, the trace is written until it is
// switched off (the configuration keeps it on until the library is unloaded).
std::atomic<bool>& card_trace_switch() {
    // The function-local static is created once and shared by all threads. Relaxed ordering is
    // enough because only the flag's own value is read.
    static std::atomic<bool> on{false};
    return on;
}

struct Target {
    std::string directory;
    std::string file;
};

// Directory and file of a block; nothing for save mode "-1".
bool target_of(const std::string& root, const std::string& save_mode, const Entry& entry,
               const platform::LocalTime& now, Target& target) {
    // Example for institution "H1" and caller "pc": mode "0" gives
    // root/H1/pc/<date>/biztype-serial.txt; "1" gives root/H1/pc/<date>.txt; "2" gives
    // root/H1/<date>.txt; any other mode gives root/H1/biztype-<date>.txt. Every component except
    // root goes through safe_component.
    if (save_mode == "-1") return false;
    const char sep = platform::path_separator();
    const std::string date = format_yyyymmdd(now);
    const std::string institution = safe_component(institution_of(entry.institution));
    const std::string ip = safe_component(entry.caller_ip);
    const std::string biztype = safe_component(entry.biztype);

    std::string dir = root + sep + institution;
    std::string name;
    if (save_mode == "0") {
        dir += sep + ip + sep + date;
        name = biztype + "-" + safe_component(entry.serial) + ".txt";
    } else if (save_mode == "1") {
        dir += sep + ip;
        name = date + ".txt";
    } else if (save_mode == "2") {
        name = date + ".txt";
    } else {
        name = biztype + "-" + date + ".txt";
    }
    target.file = dir + sep + name;
    target.directory = std::move(dir);
    return true;
}

// Bytes 0x80 and above are never forbidden here; double-byte characters are handled before this
// test.
bool forbidden(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
        case '/': case '\\': case ':':
        case '<': case '>': case '"': case '|': case '?': case '*':
            return true;
        default:
            return false;
    }
}

std::string two_digits(int v) { return pad(v, 2); }

}  // namespace

std::string institution_of(std::string_view hid) {
    // A GBK-aware search, so a '|' byte that is the trail byte of a double-byte character is not
    // taken as the separator.
    const std::size_t bar = gbk_find_char(hid, '|');
    return std::string(bar == std::string_view::npos ? hid : hid.substr(0, bar));
}

std::string safe_component(std::string_view text) {
    if (text.empty()) return "_";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Both bytes are copied as a unit and the index skips the trail byte.
        if (gbk_char_length(text, i) == 2) {
            out += text[i];
            out += text[i + 1];  // a trail byte may be 0x5C or 0x7C: part of the character
            ++i;
            continue;
        }
        // A dot next to another dot becomes "_", so "a..b" gives "a__b". The text "." alone also
        // becomes "_", while "a.b" and ".a" keep their dot.
        if (c == '.') {
            const bool in_run = (i > 0 && text[i - 1] == '.') || (i + 1 < text.size() && text[i + 1] == '.');
            out += (in_run || text.size() == 1) ? '_' : '.';
            continue;
        }
        out += forbidden(c) ? '_' : text[i];
    }
    return out;
}

int run_time_seconds(const platform::LocalTime& start, const platform::LocalTime& now) {
    // The absolute difference is reduced modulo one day, then truncated to seconds. A difference
    // of 90,500 ms gives 90, and one day plus 2,000 ms gives 2.
    long long diff = milliseconds_of(now) - milliseconds_of(start);
    if (diff < 0) diff = -diff;
    diff %= kMillisecondsPerDay;
    return static_cast<int>(diff / 1000);
}

std::string format_block(const Entry& entry, const platform::LocalTime& now) {
    // Statics, so the GBK conversion runs once, on the first call.
    static const std::string kRequestTitle = gbk("医疗机构交易申请");
    static const std::string kAnswerTitle = gbk("医疗机构交易返回");
    static const std::string kTime = gbk("通讯时间:      ");
    static const std::string kBiztype = gbk("交易码:        ");
    static const std::string kSerial = gbk("交易序号:      ");
    static const std::string kSent = gbk("交易发起:    ");
    static const std::string kReturned = gbk("交易返回:    ");
    static const std::string kRunTime = gbk("运行时间:      ");
    const std::string crlf = "\r\n";
    const bool request = entry.direction == "0";

    // Each block begins with two CRLFs and the document is appended without a trailing one, so
    // blocks in the same file are separated by the next block's leading lines.
    std::string block = crlf + crlf;
    block += (request ? kRequestTitle : kAnswerTitle) + crlf;
    block += kTime + two_digits(now.hour) + ":" + two_digits(now.minute) + ":" + two_digits(now.second) + crlf;
    block += kBiztype + entry.biztype + crlf;
    block += kSerial + entry.serial + crlf;
    if (request) {
        block += kSent + crlf;
    } else {
        block += kReturned + crlf;
        // Only answer blocks carry a run time, measured from entry.start.
        block += kRunTime + std::to_string(run_time_seconds(entry.start, now)) + crlf;
    }
    block += entry.document;
    return block;
}

std::string block_path(const std::string& root, const std::string& save_mode, const Entry& entry,
                       const platform::LocalTime& now) {
    Target target;
    return target_of(root, save_mode, entry, now, target) ? target.file : std::string();
}

void write_block_at(const Configuration& settings, const Entry& entry, const platform::LocalTime& now,
                    std::chrono::milliseconds lock_wait) {
    Target target;
    if (!target_of(settings.journal_root, settings.save_mode, entry, now, target)) return;
    try {
        // The directory is created before the lock is taken; file-system errors become
        // JournalError.
        platform::create_directories(target.directory);
    } catch (const platform::FsError& e) {
        throw JournalError(std::string("journal directory: ") + e.what());
    }
    // Formatting happens before locking, so the lock covers only the append.
    const std::string block = format_block(entry, now);
    // Scoped lock, released when the function returns or throws.
    platform::JournalLock lock(lock_wait);  // a wait that runs out is no error: write anyway
    try {
        platform::append_to_file(target.file, block);
    } catch (const platform::FsError& e) {
        throw JournalError(std::string("journal file: ") + e.what());
    }
}

void write_block(const Configuration& settings, const Entry& entry) {
    // Checked here so the clock is not read when journaling is off; write_block_at would also
    // return.
    if (settings.save_mode == "-1") return;
    write_block_at(settings, entry, platform::local_now());
}

std::string error_prefix() { return gbk("日志错误:"); }

void write_block_quietly(const Configuration& settings, const Entry& entry) noexcept {
    try {
        write_block(settings, entry);
    } catch (const std::exception& e) {
        // The logging call is itself guarded, because building the text or logging can throw, and
        // an escaping exception in a noexcept function ends the program.
        try {
            log4me::try_error(error_prefix() + e.what() + " (" + entry.biztype + " " + entry.serial + ")");
        } catch (...) {
        }
    } catch (...) {
    }
}

void set_card_trace(bool on) { card_trace_switch().store(on, std::memory_order_relaxed); }

bool card_trace_on() { return card_trace_switch().load(std::memory_order_relaxed); }

void trace_at(std::string_view message, const platform::LocalTime& now) {
    if (!card_trace_on()) return;
    try {
        const std::string dir = platform::card_trace_directory();
        // One trace file per month, named year, month and "vorla.txt"; each line holds the date,
        // time, a tab, the message and CRLF.
        const std::string file = dir + platform::path_separator() + pad(now.year, 4) + two_digits(now.month) +
                                 "vorla.txt";
        std::string line = format_yyyymmdd(now) + " " + two_digits(now.hour) + ":" + two_digits(now.minute) +
                           ":" + two_digits(now.second) + "\t";
        line.append(message);
        line += "\r\n";
        // Only the last directory level is created, unlike the journal's create_directories.
        if (!platform::is_directory(dir)) platform::create_directory(dir);
        platform::append_to_file(file, line);
    } catch (...) {
        // The trace never disturbs card reading.
    }
}

void trace(std::string_view message) {
    try {
        // The switch is tested before the clock is read, so a disabled trace costs only one atomic
        // load.
        if (!card_trace_on()) return;
        trace_at(message, platform::local_now());
    } catch (...) {
    }
}

}  // namespace vorla::journal
