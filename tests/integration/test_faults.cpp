// The world around the library failing on demand: the disk refusing the
// journal, the diagnostic log or vorla.ini (through the platform layer's
// injected faults), and the center's connection breaking off in the middle of an
// answer. Each case shows the answer the HIS gets and that no half-written
// journal block, log line or configuration file is left behind. The calls run
// in this process (run_invoke), so that the faults reach the library's code.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "center/center_client.h"
#include "common/text.h"
#include "entry/config.h"
#include "journal/journal.h"
#include "entry/invoke.h"
#include "journal/log4me.h"
#include "messages/envelope.h"
#include "platform/faults.h"
#include "platform/http.h"
#include "platform/platform.h"
#include "sim_process.h"
#include "loopback.h"
#include "support.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;
using platform::FileOperation;
using platform::InjectedFileFault;

// Key text for the journal's save-mode setting. write_ini passes it through gbk() and sets it to
// "0". The raw string keeps its doubled backslashes as part of the key, so it has to match byte
// for byte.
const char* const kSaveModeKey =
    R"(医保交易保存模式(0 路径\\医院代码\\日期\\发起IP\\交易时间.txt , 1 路径\\医院代码\\日期\\发起IP\\日期.txt , 2 路径\\医院代码\\日期.TXT ))";

// A C0 request as the HIS passes it in indata: XML declared as GBK, with an empty Reserve. The
// tests count a POST at the simulator for each C0 call that gets past the journal, so C0 is a call
// that reaches the center.
std::string c0_document() {
    return R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>1.0</VER><APP>C0</APP><WorkDate>20240131)"
           R"(</WorkDate><Reserve></Reserve><ErrCode></ErrCode><ErrDetail></ErrDetail></HEAD><MSG><HEAD>)"
           R"(<YLJGDM>10010001</YLJGDM></HEAD></MSG></DATA>)";
}

// A J4 request that differs from C0 only in APP and a Reserve of "R". The tests expect ErrCode 0
// from it and count no center POST for it, so its answer must stay the same when the journal, the
// log or the configuration fail.
std::string j4_document() {
    return R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>1.0</VER><APP>J4</APP><WorkDate>20240131)"
           R"(</WorkDate><Reserve>R</Reserve><ErrCode></ErrCode><ErrDetail></ErrDetail></HEAD><MSG><HEAD>)"
           R"(<YLJGDM>10010001</YLJGDM></HEAD></MSG></DATA>)";
}

// Every file below `dir` with its bytes.
std::vector<std::pair<std::string, std::string>> files_below(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    // The recursive walk would throw on a missing directory, for example after remove_all of the
    // journal. An empty list lets callers loop without a check.
    if (!fs::exists(dir, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.emplace_back(e.path().string(), testing::read_file(e.path().string()));
    return out;
}

// The vorla-sim process lives for the whole suite. Each test gets fresh sys, host and journal
// temporary directories, and the environment variables point the library at them.
class Faults : public ::testing::Test {
protected:
    // One simulator serves all tests. Tests compare POST counts before and after a call rather
    // than from zero, because the records pile up across the suite.
    static void SetUpTestSuite() {
        root_ = new testing::TempDir;
        fs::create_directories(*root_ / "scenario");
        sim_ = new testing::SimProcess(*root_ / "scenario", *root_ / "record");
    }
    // The simulator is deleted before the temporary root, so the process goes away before its
    // scenario and record directories are removed.
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
        delete root_;
        root_ = nullptr;
    }

    void SetUp() override {
        ASSERT_GT(sim_->port(), 0) << "vorla-sim did not start";
        // Drops configuration loaded by an earlier test before the environment is repointed, so
        // the next load reads this test's vorla.ini.
        release_configuration();
        ::setenv("VORLA_SYSTEM_DIR", sys.path().c_str(), 1);
        ::setenv("VORLA_HOST_DIR", host.path().c_str(), 1);
        write_ini(sim_->center_address());
        // log_text reads host/logs, so the path here and there must agree. log4me::start comes
        // after this so it reads these settings.
        testing::write_file(host / "log4me.ini", "[log4me]\r\npath=logs\r\nlevel=info\r\n");
        log4me::start();
    }
    void TearDown() override {
        // stop may throw once a test has made the log unwritable. Swallowing it still lets the
        // environment and the configuration be reset for the next test.
        try {
            log4me::stop();
        } catch (...) {
        }
        ::unsetenv("VORLA_HOST_DIR");
        ::unsetenv("VORLA_SYSTEM_DIR");
        release_configuration();
    }

    // vorla.ini with every key: the center address, the journal under
    // <journal> in mode "0".
    void write_ini(const std::string& center_address) {
        // Empties vorla.ini and reloads it so the loader writes every key with its default. Only
        // the center address, the journal path and the save mode are then overwritten, so a key
        // removed later really existed before.
        testing::write_file(sys / "vorla.ini", "");
        release_configuration();
        load_configuration();  // every default written
        platform::Profile ini(sys / "vorla.ini");
        ini.write(gbk("医保交易地址"), gbk("医保交易地址"), center_address);
        ini.write(gbk("医保交易日志"), gbk("医保交易保存路径"), journal.path());
        ini.write(gbk("医保交易日志"), gbk(kSaveModeKey), "0");
    }

    // The hospital code and the IP are fixed. indata is pasted between single quotes without
    // escaping, so the documents passed here contain no single quote.
    static std::string call(const std::string& biztype, const std::string& indata) {
        return run_invoke("{functionname:'bizbuss',params:{hid:'10010001',biztype:'" + biztype +
                          "',ip:'10.1.1.1',indata:'" + indata + "'}}");
    }

    // The diagnostic log's lines of today, CR LF ends included.
    std::string log_text() const {
        // Concatenates every file under host/logs in directory order, so text in any log file
        // counts for the checks.
        std::string all;
        for (const auto& [path, bytes] : files_below(host / "logs")) all += bytes;
        return all;
    }

    // Counts the POSTs recorded over the whole suite, so callers take differences.
    static size_t posts() { return sim_->records("POST").size(); }

    // The center error document whose detail starts with `prefix` and ends with
    // the system's text for `error`.
    static void expect_error_answer(const std::string& answer, const std::string& biztype, const std::string& prefix,
                                    int error, const char* what) {
        // Builds the expected document with a \x01 marker where the variable detail goes. The
        // answer's start must equal the text before the marker, and its end must equal
        // strerror(error) followed by the text after the marker. Whatever the library puts between
        // the prefix and the system text is not checked.
        const std::string marker = "\x01";
        const std::string whole = center_error_document(biztype, -1, prefix + marker);
        const std::string head = whole.substr(0, whole.find(marker));
        const std::string tail = std::string(std::strerror(error)) + whole.substr(whole.find(marker) + 1);
        EXPECT_EQ(answer.substr(0, head.size()), head) << what << ": " << answer;
        // Ends the case before substr would throw std::out_of_range on an answer shorter than the
        // expected tail.
        ASSERT_GE(answer.size(), tail.size()) << what;
        EXPECT_EQ(answer.substr(answer.size() - tail.size()), tail) << what << ": " << answer;
    }

    // sys holds vorla.ini, host holds log4me.ini and logs, and journal is the directory written
    // into vorla.ini as the save path.
    testing::TempDir sys, host, journal;
    static inline testing::TempDir* root_ = nullptr;
    static inline testing::SimProcess* sim_ = nullptr;
};

TEST_F(Faults, JournalThatCannotTakeTheRequestBlockStopsTheCallBeforeTheCenter) {
    struct Case {
        const char* what;
        FileOperation operation;
        int error;
    };
    // One case for each step of writing the request block: creating the directory, opening the
    // file and writing it. The error codes differ, so the expected strerror text differs too.
    const Case cases[] = {
        {"directory cannot be created", FileOperation::CreateDirectory, EACCES},
        {"file cannot be opened", FileOperation::Open, EMFILE},
        {"disk full in the middle of the block", FileOperation::Write, ENOSPC},
    };
    for (const Case& c : cases) {
        const size_t before = posts();
        std::string answer;
        {
            // Scoped to this block, so the fault is gone before the checks and the next case.
            // hits() > 0 shows the library really reached the failing operation.
            InjectedFileFault fault(c.operation, journal.path(), c.error);
            answer = call("C0", c0_document());
            EXPECT_GT(fault.hits(), 0) << c.what;
        }
        expect_error_answer(answer, "C0", journal::error_prefix(), c.error, c.what);
        // An unchanged POST count shows that the request block is written before the center is
        // called.
        EXPECT_EQ(posts(), before) << c.what << ": the center is not called";
        // Files may remain after a failed write, but only empty ones. Any bytes would mean part of
        // a block got through.
        for (const auto& [path, bytes] : files_below(journal.path()))
            EXPECT_EQ(bytes, "") << c.what << ": half a block left in " << path;
    }
}

TEST_F(Faults, JournalThatCannotTakeTheAnswerBlockStillHandsBackTheCentersAnswer) {
    // A fault-free call gives the answer to compare against. The journal is then wiped so that
    // exactly one file is expected afterwards.
    const std::string expected = call("C0", c0_document());
    ASSERT_NE(expected.find("<ErrCode>"), std::string::npos);
    fs::remove_all(journal.path());
    const size_t before = posts();
    std::string answer;
    {
        // The request block goes through; the answer block meets a full disk.
        InjectedFileFault fault(FileOperation::Write, journal.path(), ENOSPC, 1);
        answer = call("C0", c0_document());
        // Exactly one failing write, the answer block's, while the request block was written.
        EXPECT_EQ(fault.hits(), 1);
    }
    EXPECT_EQ(answer, expected) << "the center carried the transaction out: its answer goes back";
    EXPECT_EQ(posts(), before + 1);
    const auto files = files_below(journal.path());
    // One journal file holding the request heading and ending with the whole C0 document, with no
    // answer heading after it.
    ASSERT_EQ(files.size(), 1u);
    const std::string& block = files[0].second;
    EXPECT_NE(block.find(gbk("医疗机构交易申请")), std::string::npos);
    EXPECT_EQ(block.find(gbk("医疗机构交易返回")), std::string::npos) << "no half answer block";
    EXPECT_EQ(block.substr(block.size() - c0_document().size()), c0_document()) << "the request block is whole";
    // The lost answer block shows up only in the diagnostic log, under the journal's error prefix.
    EXPECT_NE(log_text().find(journal::error_prefix()), std::string::npos) << "support learns of the lost block";
}

TEST_F(Faults, JournalFailuresLeaveTheAnswersOfLocalBusinessAlone) {
    const std::string expected = call("J4", j4_document());
    ASSERT_NE(expected.find("<ErrCode>0</ErrCode>"), std::string::npos) << expected;
    fs::remove_all(journal.path());
    // Each file operation fails in turn with ENOSPC. The fault must be reached, so the journal is
    // attempted for local business too, yet the answer must equal the fault-free one.
    for (FileOperation op : {FileOperation::CreateDirectory, FileOperation::Open, FileOperation::Write}) {
        InjectedFileFault fault(op, journal.path(), ENOSPC);
        EXPECT_EQ(call("J4", j4_document()), expected);
        EXPECT_GT(fault.hits(), 0);
    }
    // Whatever the failed attempts created in the journal directory stays empty.
    for (const auto& [path, bytes] : files_below(journal.path())) EXPECT_EQ(bytes, "") << path;
    EXPECT_NE(log_text().find(journal::error_prefix()), std::string::npos);
}

TEST_F(Faults, ConfigurationThatCannotBeWrittenIsLeftAsItWasAndTheCallGoesOn) {
    // A key is missing, so the call writes its default back.
    const std::string key = gbk("科室ID");
    const std::string path = sys / "vorla.ini";
    // text is the ini without the key, but it is first written back inside the loop. The call at
    // the next step therefore runs with the full file and gives the expected answer.
    std::string text = testing::read_file(path);
    const size_t at = text.find(key + "=");
    ASSERT_NE(at, std::string::npos);
    // Erases from the key up to and including the next LF, so a CR LF line loses both line-end
    // bytes.
    text.erase(at, text.find('\n', at) + 1 - at);
    const std::string expected = call("J4", j4_document());
    struct Case {
        const char* what;
        FileOperation operation;
        std::string path_part;
    };
    // Four cases fail a step of writing vorla.ini (open, write, sync, rename). The last fails any
    // open under the system directory. All use EROFS.
    const Case cases[] = {
        {"the temporary file cannot be created", FileOperation::Open, "vorla.ini"},
        {"disk full while writing it", FileOperation::Write, "vorla.ini"},
        {"it cannot be flushed", FileOperation::Sync, "vorla.ini"},
        {"it cannot be put in place", FileOperation::Rename, "vorla.ini"},
        {"the system directory is read-only", FileOperation::Open, sys.path()},
    };
    for (const Case& c : cases) {
        // Every case starts from the file without the key, so every call tries to write the
        // default back.
        testing::write_file(path, text);
        std::string answer;
        {
            InjectedFileFault fault(c.operation, c.path_part, EROFS);
            answer = call("J4", j4_document());
            EXPECT_GT(fault.hits(), 0) << c.what;
        }
        EXPECT_EQ(answer, expected) << c.what;
        // The missing key still takes its default value in the loaded configuration, even though
        // the default could not be saved.
        EXPECT_EQ(config().evoucher_dept_id, "01") << c.what << ": the default is used all the same";
        EXPECT_EQ(testing::read_file(path), text) << c.what << ": vorla.ini is as it was";
        // No temporary file named with .tmp may remain in the system directory after any failing
        // step.
        for (const auto& [name, bytes] : files_below(sys.path()))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << c.what << ": left behind: " << name;
    }
    // At least one case must have logged the write failure together with the ini's full path.
    EXPECT_NE(log_text().find("Unable to write to " + path), std::string::npos);
}

TEST_F(Faults, DiagnosticLogThatCannotBeWrittenNeverChangesAnAnswer) {
    const std::string expected = call("J4", j4_document());
    // Write faults, then open faults, on paths under host/logs. A journal write fault is added so
    // the call has an error to log.
    for (FileOperation op : {FileOperation::Write, FileOperation::Open}) {
        // The journal fails too, so the library has something to log.
        InjectedFileFault journal_fault(FileOperation::Write, journal.path(), ENOSPC);
        InjectedFileFault log_fault(op, host / "logs", ENOSPC);
        // Restarting makes log4me reopen its file while the fault is active. The exception it may
        // raise is caught here, not in the call under test.
        try {
            log4me::stop();
            log4me::start();
        } catch (...) {
            // A log that cannot be written raises: the library's own calls catch it.
        }
        EXPECT_EQ(call("J4", j4_document()), expected);
    }
    const std::string log = log_text();
    // The end check below needs some logged text to mean anything.
    ASSERT_FALSE(log.empty());
    // The last two bytes must be CR LF, so no line was cut short by the failing writes.
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << "no half line at the log's end";
}

// ---- the center's connection breaking off ------------------------------------------------

// A center on 127.0.0.1 that serves the simulator's service description
// (pointing its endpoint here) and answers every POST with `answer`, then
// resets the connection.
class BrokenCenter {
public:
    // listen_on_loopback sets port_. serve runs on its own thread from construction until the
    // destructor.
    BrokenCenter(std::string description, std::string answer) : answer_(std::move(answer)) {
        listener_ = testing::listen_on_loopback(port_);
        description_ = std::move(description);
        thread_ = std::thread([this] { serve(); });
    }
    ~BrokenCenter() {
        // shutdown and close make the blocked accept fail, so serve returns and join can finish.
        // stop_ covers a connection accepted just before.
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    std::string& description() { return description_; }

private:
    void serve() {
        while (!stop_) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buf[4096];
            // need stays npos until the blank line ending the headers arrives. It is then fixed
            // once as the header length plus Content-Length. Reading stops when that many bytes
            // are in or the peer closes. E.g. headers ending at offset 180 with Content-Length:
            // 500 give need 684.
            size_t need = std::string::npos;
            while (true) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
                const size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                if (need == std::string::npos) {
                    need = end + 4;
                    const size_t cl = request.find("Content-Length: ");
                    // stoul reads the digits after the 16 characters of "Content-Length: " and
                    // stops at the CR. The search is case-sensitive and only counts inside the
                    // headers.
                    if (cl != std::string::npos && cl < end) need += std::stoul(request.substr(cl + 16));
                }
                if (request.size() >= need) break;
            }
            // rfind at position 0 is a starts-with test. Anything else, such as the WSDL GET, gets
            // the description with its exact length.
            const bool post = request.rfind("POST", 0) == 0;
            const std::string reply = post ? answer_
                                           : "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                                 std::to_string(description_.size()) + "\r\n\r\n" + description_;
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            // The hard close is used only after POSTs, so the description fetch ends normally and
            // only the transaction breaks off.
            if (post) {
                linger hard{1, 0};  // a reset instead of an orderly close
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            ::close(c);
        }
    }

    std::string answer_, description_;
    int listener_ = -1, port_ = 0;
    // Written by the destructor's thread and read by serve's loop, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(Faults, CenterConnectionBreakingOffGivesTheNetworkFailure) {
    // The simulator's real service description is fetched once. Each BrokenCenter serves a copy
    // with the simulator's host:port swapped for its own, so the client's POST goes to the broken
    // center.
    const platform::HttpResponse wsdl = platform::http_get(sim_->center_address(), std::chrono::seconds(10));
    ASSERT_EQ(wsdl.status, 200);
    struct Case {
        const char* what;
        std::string answer;
    };
    const Case cases[] = {
        {"reset in the middle of the answer",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-Length: 4000\r\n\r\n"
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap="},
        {"reset before any answer", ""},
    };
    for (const Case& c : cases) {
        BrokenCenter center(wsdl.body, c.answer);
        std::string& d = center.description();
        const std::string sim_host = "127.0.0.1:" + std::to_string(sim_->port());
        // Replaces every occurrence. at is declared without a value and assigned in the condition
        // before any use.
        for (size_t at; (at = d.find(sim_host)) != std::string::npos;)
            d.replace(at, sim_host.size(), "127.0.0.1:" + std::to_string(center.port()));
        // vorla.ini is repointed at the broken center's WSDL URL for this case only.
        write_ini("http://127.0.0.1:" + std::to_string(center.port()) + std::string(center::kServicePath) + "?WSDL");
        const std::string answer = call("C0", c0_document());
        // Cut at </ErrDetail>, the error document with the bare network prefix gives the start
        // every answer must have. The answer must also be longer, since the transport's message
        // follows the prefix.
        const std::string head = center_error_document("C0", -1, center::network_prefix());
        const std::string prefix = head.substr(0, head.find("</ErrDetail>"));
        EXPECT_EQ(answer.substr(0, prefix.size()), prefix) << c.what << ": " << answer;
        EXPECT_GT(answer.size(), head.size()) << c.what << ": the transport's message follows";
        // Both blocks are in the journal, the answer block holding the failure.
        const auto files = files_below(journal.path());
        ASSERT_EQ(files.size(), 1u) << c.what;
        // The journal file ends with the very answer handed back, so the answer block holds the
        // failure.
        EXPECT_EQ(files[0].second.substr(files[0].second.size() - answer.size()), answer) << c.what;
        // Wiped so the next case again finds exactly one file.
        fs::remove_all(journal.path());
    }
}

}  // namespace
}  // namespace vorla
