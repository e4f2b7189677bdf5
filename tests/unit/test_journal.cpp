// The transaction journal and the card-read trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/text.h"
#include "entry/config.h"
#include "journal/journal.h"
#include "platform/fs.h"

namespace fs = std::filesystem;
using vorla::gbk;
using vorla::config;
using vorla::platform::LocalTime;
namespace journal = vorla::journal;

namespace {

// Reads the whole file in binary mode, so CR LF pairs and GBK bytes come back exactly as written;
// a file that cannot be opened yields an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The base is VORLA_TEST_TMP when that variable is set and non-empty, otherwise the system
// temporary directory. The process id and a random number in the name keep parallel test processes
// and repeated runs apart, and the directory is created before it is returned.
fs::path unique_temp_dir(const std::string& prefix) {
    const char* env = std::getenv("VORLA_TEST_TMP");
    fs::path base = (env && *env) ? fs::path(env) : fs::temp_directory_path();
    std::random_device rd;
    fs::path dir = base / (prefix + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

// Every regular file below dir, as paths relative to dir, sorted.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> out;
    // A missing directory gives an empty list, so a test can assert that nothing at all was
    // created.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    // Sorting makes the comparisons independent of the order in which the directory iterator
    // visits entries.
    std::sort(out.begin(), out.end());
    return out;
}

// Fields in the order LocalTime takes them: year, month, day, hour, minute, second, millisecond.
constexpr LocalTime at(int y, int mo, int d, int h, int mi, int s, int ms) {
    return LocalTime{y, mo, d, h, mi, s, ms};
}

// The serial "093015120" of request_entry is this time of day, and its date gives the "20240131"
// seen in every expected path.
const LocalTime kArrival = at(2024, 1, 31, 9, 30, 15, 120);

// Positional fields, as the member names used below show: serial, direction ("0" for a request),
// institution, caller IP, business type, document and start time. The institution "H0001|7" is cut
// at its bar to give the folder "H0001".
journal::Entry request_entry(std::string document = "<DATA>req</DATA>") {
    return journal::Entry{"093015120", "0", "H0001|7", "10.1.2.3", "J2", std::move(document), kArrival};
}

// The same entry with direction "1", which the journal writes as the return block with a run-time
// line.
journal::Entry answer_entry(std::string document = "<DATA>ans</DATA>") {
    auto e = request_entry(std::move(document));
    e.direction = "1";
    return e;
}

// Gives each test its own temporary tree: the system directory (lock file and card trace) and the
// journal root both lie below it, and the global configuration and VORLA_SYSTEM_DIR are put back
// afterwards.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole configuration is copied, so any field a test changes is restored in TearDown.
        saved_ = config();
        const char* old = std::getenv("VORLA_SYSTEM_DIR");
        if (old) saved_system_dir_ = old;
        // Presence is recorded apart from the value, so TearDown can tell an unset variable from
        // an empty one.
        had_system_dir_ = old != nullptr;
        tmp_ = unique_temp_dir("journal-");
        system_dir_ = tmp_ / "system";
        root_ = tmp_ / "root";
        ::setenv("VORLA_SYSTEM_DIR", system_dir_.c_str(), 1);
        // The root itself is not created here; the journal must create it, which
        // SaveModeMinusOneCreatesNothing relies on.
        config().journal_root = root_.string();
        config().save_mode = "0";
        // The card trace switch is process-wide state, so every test starts with it off and
        // TearDown turns it off again.
        journal::set_card_trace(false);
    }
    void TearDown() override {
        config() = saved_;
        journal::set_card_trace(false);
        if (had_system_dir_)
            ::setenv("VORLA_SYSTEM_DIR", saved_system_dir_.c_str(), 1);
        else
            ::unsetenv("VORLA_SYSTEM_DIR");
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }

    vorla::Configuration saved_;
    std::string saved_system_dir_;
    bool had_system_dir_ = false;
    fs::path tmp_, system_dir_, root_;
};

// ---- block layout -----------------------------------------------------------

TEST_F(JournalTest, RequestAndAnswerBlocksAreWrittenByteForByte) {
    // Both documents are GBK bytes with a declaration, and the journal must copy them into the
    // file unchanged.
    const std::string request_doc = gbk(u8"<?xml version=\"1.0\" encoding=\"GBK\"?><DATA><RYXM>张三</RYXM></DATA>");
    const std::string answer_doc = gbk(u8"<?xml version=\"1.0\" encoding=\"GBK\"?><DATA><ErrCode>0</ErrCode></DATA>");
    // The block's file follows from the entry's serial, business type and date, so in mode 0 the
    // answer joins the request's file.
    journal::write_block_at(config(), request_entry(request_doc), kArrival);
    journal::write_block_at(config(), answer_entry(answer_doc), at(2024, 1, 31, 9, 30, 17, 820));  // 2.7 s later

    // Each block starts with two CR LF, a title line and labelled lines padded to a fixed column;
    // the time is the HH:MM:SS of the time passed to the write, and the document follows with no
    // line end added. The answer block adds the run time: 09:30:17.820 minus 09:30:15.120 is 2.7
    // s, written as 2.
    const std::string expected =
        gbk(u8"\r\n\r\n医疗机构交易申请\r\n"
            u8"通讯时间:      09:30:15\r\n"
            u8"交易码:        J2\r\n"
            u8"交易序号:      093015120\r\n"
            u8"交易发起:    \r\n") +
        request_doc +
        gbk(u8"\r\n\r\n医疗机构交易返回\r\n"
            u8"通讯时间:      09:30:17\r\n"
            u8"交易码:        J2\r\n"
            u8"交易序号:      093015120\r\n"
            u8"交易返回:    \r\n"
            u8"运行时间:      2\r\n") +
        answer_doc;
    // Mode 0 path: root, institution up to the bar, caller IP, date, then business type and serial
    // as the file name.
    EXPECT_EQ(slurp(root_ / "H0001" / "10.1.2.3" / "20240131" / "J2-093015120.txt"), expected);
    // Exactly one file: the answer was appended to the request's file, not written beside it.
    EXPECT_EQ(files_below(root_).size(), 1u);
}

TEST_F(JournalTest, DocumentEndingInLineEndLeavesTwoBlankLinesBeforeNextBlock) {
    config().save_mode = "2";
    journal::write_block_at(config(), request_entry("<A/>\r\n"), kArrival);
    journal::write_block_at(config(), answer_entry("<B/>"), kArrival);
    const std::string text = slurp(root_ / "H0001" / "20240131.txt");
    // The document's own CR LF is kept and the next block still adds its two, giving three line
    // ends in a row: the journal neither trims nor adds around the document.
    EXPECT_NE(text.find("<A/>\r\n\r\n\r\n" + gbk(u8"医疗机构交易返回") + "\r\n"), std::string::npos) << text;
}

// The table pins down the rule: only the time of day counts, a crossing of midnight is counted
// across, a clock set back gives the size of the step, and fractions are dropped. For example
// 09:00:00.000 to 10:01:01.500 is 3661.5 s, written as 3661.
TEST(JournalRunTime, WholeSecondsOfTheTimeOfDayDifference) {
    struct Case {
        LocalTime start, now;
        int seconds;
    };
    const Case cases[] = {
        {at(2024, 1, 31, 9, 30, 15, 120), at(2024, 1, 31, 9, 30, 17, 820), 2},      // 2.7 s
        {at(2024, 1, 31, 9, 30, 15, 0), at(2024, 1, 31, 9, 30, 15, 999), 0},        // under a second
        {at(2024, 1, 31, 9, 0, 0, 0), at(2024, 1, 31, 10, 1, 1, 500), 3661},        // hours and minutes
        {at(2024, 1, 31, 23, 59, 59, 500), at(2024, 2, 1, 0, 0, 1, 200), 1},        // over midnight, month end
        {at(2023, 12, 31, 23, 59, 58, 0), at(2024, 1, 1, 0, 0, 3, 0), 5},           // over new year
        {at(2024, 2, 28, 23, 59, 59, 0), at(2024, 2, 29, 0, 0, 1, 0), 2},           // leap day
        {at(2024, 1, 30, 9, 30, 15, 0), at(2024, 1, 31, 9, 30, 20, 0), 5},          // whole day not counted
        {at(2024, 1, 31, 9, 30, 18, 400), at(2024, 1, 31, 9, 30, 15, 0), 3},        // clock set back 3.4 s
    };
    // The times are streamed on failure so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(journal::run_time_seconds(c.start, c.now), c.seconds)
            << c.start.hour << ":" << c.start.minute << ":" << c.start.second << " -> " << c.now.hour << ":"
            << c.now.minute << ":" << c.now.second;
}

// ---- where blocks go ------------------------------------------------------------

TEST_F(JournalTest, EachSaveModeHasItsPath) {
    // Only the exact strings "0", "1" and "2" have their own layouts; any other text, empty or
    // padded ones included, gives the per-business-type daily file under the institution. "-1 "
    // with its trailing blank is not the off switch and still writes.
    struct Case {
        std::string mode;
        std::string path;  // relative to the root
    };
    const Case cases[] = {
        {"0", "H0001/10.1.2.3/20240131/J2-093015120.txt"},
        {"1", "H0001/10.1.2.3/20240131.txt"},
        {"2", "H0001/20240131.txt"},
        {"5", "H0001/J2-20240131.txt"},
        {"", "H0001/J2-20240131.txt"},
        {" 0", "H0001/J2-20240131.txt"},  // compared exactly
        {"-1 ", "H0001/J2-20240131.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("save mode \"" + c.mode + "\"");
        // The root is removed on each pass, so the listing shows only this case's file.
        fs::remove_all(root_);
        config().save_mode = c.mode;
        journal::write_block_at(config(), request_entry(), kArrival);
        EXPECT_EQ(files_below(root_), std::vector<std::string>{c.path});
        // block_path must name the very file the write went to, as a full path under the given
        // root.
        EXPECT_EQ(journal::block_path(root_.string(), c.mode, request_entry(), kArrival), (root_ / c.path).string());
    }
}

// The root from vorla.ini and the hid are GBK; on Linux the folders are made
// with the file system's UTF-8 names, inside the folder IT made.
TEST_F(JournalTest, ChineseRootAndHidGoThroughTheFileSystemInItsEncoding) {
    // The folder is made under its UTF-8 name, while the configured root holds the same name as
    // GBK bytes. The journal has to convert that GBK to the file system's encoding to reach this
    // folder rather than make a second one with raw GBK bytes.
    const fs::path made_by_it = tmp_ / fs::u8path("医保日志");
    fs::create_directories(made_by_it);
    config().journal_root = gbk(tmp_.string()) + "/" + gbk("医保日志");
    config().save_mode = "2";
    journal::Entry e = request_entry();
    // Cutting at the first bar must not split this character, so the folder keeps the whole name
    // and only "|7" goes.
    e.institution = gbk("王珅诊所|7");  // 珅 is AB 7C: its second byte is "|"
    journal::write_block_at(config(), e, kArrival);
    EXPECT_EQ(files_below(made_by_it), std::vector<std::string>{"王珅诊所/20240131.txt"});
    // Besides the folder made here, only the system directory (which holds the lock file) may
    // exist under the test's directory.
    for (const auto& entry : fs::directory_iterator(tmp_))
        EXPECT_TRUE(entry.path() == made_by_it || entry.path() == system_dir_)
            << entry.path() << ": no second folder beside the one IT made";
}

// Mode "-1" turns the journal off: neither write_block_at nor write_block creates even the root,
// and block_path gives an empty string.
TEST_F(JournalTest, SaveModeMinusOneCreatesNothing) {
    config().save_mode = "-1";
    journal::write_block_at(config(), request_entry(), kArrival);
    journal::write_block(config(), answer_entry());
    EXPECT_FALSE(fs::exists(root_));
    EXPECT_EQ(journal::block_path(root_.string(), "-1", request_entry(), kArrival), "");
}

TEST_F(JournalTest, WriteBlockUsesTheCurrentDate) {
    config().save_mode = "2";
    // The clock is read before and after, so a call that crosses midnight may have used either
    // date.
    const LocalTime before = vorla::platform::local_now();
    journal::write_block(config(), request_entry());
    const LocalTime after = vorla::platform::local_now();
    const auto files = files_below(root_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0] == "H0001/" + vorla::format_yyyymmdd(before) + ".txt" ||
                files[0] == "H0001/" + vorla::format_yyyymmdd(after) + ".txt")
        << files[0];
}

// An institution without a bar and one with several bars both give the folder "H0001", so the
// second block lands in the first one's file.
TEST_F(JournalTest, InstitutionIsCutAtTheFirstBar) {
    config().save_mode = "1";
    auto a = request_entry();
    a.institution = "H0001";
    auto b = request_entry();
    b.institution = "H0001|abc|d";
    journal::write_block_at(config(), a, kArrival);
    journal::write_block_at(config(), b, kArrival);
    EXPECT_EQ(files_below(root_), std::vector<std::string>{"H0001/10.1.2.3/20240131.txt"});
    // The file equals the two format_block results end to end: the write adds nothing before or
    // between blocks.
    EXPECT_EQ(slurp(root_ / "H0001/10.1.2.3/20240131.txt"),
              journal::format_block(a, kArrival) + journal::format_block(b, kArrival));
}

// Mode 2 ignores caller IP and business type, so an answer from another address and of another
// type joins the same daily file.
TEST_F(JournalTest, ModeTwoGathersEveryCallerOfTheDayInOneFile) {
    config().save_mode = "2";
    auto a = request_entry();
    auto b = answer_entry();
    b.caller_ip = "10.9.9.9";
    b.biztype = "D1";
    journal::write_block_at(config(), a, kArrival);
    journal::write_block_at(config(), b, kArrival);
    EXPECT_EQ(files_below(root_), std::vector<std::string>{"H0001/20240131.txt"});
    EXPECT_EQ(slurp(root_ / "H0001/20240131.txt"),
              journal::format_block(a, kArrival) + journal::format_block(b, kArrival));
}

// In mode 0 the serial is part of the file name, so two serials of the same type, IP and day give
// two files.
TEST_F(JournalTest, ModeZeroGivesEverySerialItsOwnFile) {
    auto first = request_entry();
    auto second = request_entry();
    second.serial = "093016005";
    journal::write_block_at(config(), first, kArrival);
    journal::write_block_at(config(), second, kArrival);
    EXPECT_EQ(files_below(root_), (std::vector<std::string>{"H0001/10.1.2.3/20240131/J2-093015120.txt",
                                                             "H0001/10.1.2.3/20240131/J2-093016005.txt"}));
}

// The file is opened for appending, not truncated; the earlier text stays in front of the new
// block.
TEST_F(JournalTest, ExistingFileIsAppendedTo) {
    config().save_mode = "2";
    fs::create_directories(root_ / "H0001");
    { std::ofstream(root_ / "H0001/20240131.txt", std::ios::binary) << "earlier"; }
    journal::write_block_at(config(), request_entry(), kArrival);
    EXPECT_EQ(slurp(root_ / "H0001/20240131.txt"), "earlier" + journal::format_block(request_entry(), kArrival));
}

// The daily file follows from the time passed to the write, while the run time counts from
// entry.start: 23:59:59.500 to 00:00:01.200 is 1.7 s, written as 1, in the file of February 1.
TEST_F(JournalTest, AnswerAfterMidnightGoesIntoTheNewDaysFile) {
    config().save_mode = "2";
    auto request = request_entry();
    request.start = at(2024, 1, 31, 23, 59, 59, 500);
    auto answer = request;
    answer.direction = "1";
    journal::write_block_at(config(), request, request.start);
    journal::write_block_at(config(), answer, at(2024, 2, 1, 0, 0, 1, 200));
    EXPECT_EQ(files_below(root_), (std::vector<std::string>{"H0001/20240131.txt", "H0001/20240201.txt"}));
    EXPECT_NE(slurp(root_ / "H0001/20240201.txt").find(gbk(u8"运行时间:      1\r\n")), std::string::npos);
}

// ---- text of the HIS in paths ------------------------------------------------------

TEST_F(JournalTest, HostileNamesStayUnderTheRoot) {
    struct Case {
        std::string text;
        std::string component;
    };
    const Case cases[] = {
        {"../x", "___x"},
        {"..", "__"},
        {".", "_"},
        {"...", "___"},
        {"a/b", "a_b"},
        {"/etc", "_etc"},
        {"a\\b", "a_b"},
        {"..\\..\\win", "______win"},
        {"C:", "C_"},
        {"C:\\x", "C__x"},
        {"a\tb\r\n", "a_b__"},
        {std::string("a\0b", 3), "a_b"},
        {"a\x7f", "a_"},
        {"", "_"},
        {"<>\"?*", "_____"},
        {"10.1.2.3", "10.1.2.3"},
        {"v1.2", "v1.2"},
        {"\x81\x5c\xb2\xe2", "\x81\x5c\xb2\xe2"},  // GBK characters whose trail byte is a backslash stay whole
        {"\xb2/", "\xb2_"},                          // a lone lead byte before "/" is no character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(journal::safe_component(c.text), c.component);

        // The whole test directory is wiped on each pass, so the listing shows only what this case
        // wrote.
        fs::remove_all(tmp_);
        fs::create_directories(tmp_);
        // The same text serves as serial, institution, caller IP and business type, so every
        // component of the mode 0 path goes through the sanitising.
        journal::Entry e{c.text, "0", c.text, c.text, c.text, "<DATA/>", kArrival};
        journal::write_block_at(config(), e, kArrival);
        // On disk the GBK names have the file system's encoding.
        const std::string disk = vorla::platform::native_path(c.component);
        // The mode 0 layout with each component sanitised: institution, IP, date, then business
        // type and serial.
        const std::string expected = "root/" + disk + "/" + disk + "/20240131/" + disk + "-" + disk + ".txt";
        // The only file anywhere in the test's directory is the block's, below the root
        // (the lock file of the system directory aside).
        auto files = files_below(tmp_);
        // Taking the lock creates this file, so it is left out of the comparison.
        std::erase(files, "system/saveLog.lock");
        EXPECT_EQ(files, std::vector<std::string>{expected});
    }
}

// ---- failures ----------------------------------------------------------------------

TEST_F(JournalTest, RootThatIsAFileGivesJournalErrorNamingThePath) {
    { std::ofstream(root_, std::ios::binary) << "not a directory"; }
    // Creating folders under a root that is a regular file must fail with JournalError naming the
    // root, and the file itself must be left as it was.
    try {
        journal::write_block_at(config(), request_entry(), kArrival);
        FAIL() << "no JournalError";
    } catch (const journal::JournalError& e) {
        EXPECT_NE(std::string(e.what()).find(root_.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(slurp(root_), "not a directory");
}

// A directory stands where the daily file goes, so opening it fails; the error must name the full
// file path.
TEST_F(JournalTest, FileThatCannotBeOpenedGivesJournalErrorAndReleasesTheLock) {
    config().save_mode = "2";
    fs::create_directories(root_ / "H0001" / "20240131.txt");  // a directory where the file belongs
    try {
        journal::write_block_at(config(), request_entry(), kArrival);
        FAIL() << "no JournalError";
    } catch (const journal::JournalError& e) {
        EXPECT_NE(std::string(e.what()).find((root_ / "H0001" / "20240131.txt").string()), std::string::npos)
            << e.what();
    }
    // A zero wait succeeds only if the lock is free at once, which shows the failed write released
    // it on its error path.
    vorla::platform::JournalLock next(std::chrono::milliseconds{0});
    EXPECT_TRUE(next.held());
}

TEST_F(JournalTest, LockIsReleasedAfterASuccessfulWrite) {
    journal::write_block_at(config(), request_entry(), kArrival);
    // The same check after a write that succeeded: a zero wait must find the lock free.
    vorla::platform::JournalLock next(std::chrono::milliseconds{0});
    EXPECT_TRUE(next.held());
}

// ---- the lock "saveLog" across processes -----------------------------------------------

TEST_F(JournalTest, HeldLockMakesOthersWaitOnlyBoundedlyAndDiesWithItsHolder) {
    // The child reports over "ready" whether it got the lock, then blocks reading "hold", which
    // the parent never writes, so it holds the lock until it is killed.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Constructed without a wait argument, the child's lock is expected to be held once
        // constructed.
        vorla::platform::JournalLock lock;
        char c = lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(hold[0], &c, 1);  // until killed
        ::_exit(0);
    }
    char c = 0;
    // Waiting for the child's "y" ensures the lock is held before the parent tries it.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    {
        // With the lock held elsewhere, a 50 ms wait runs out and held() is false.
        vorla::platform::JournalLock busy(std::chrono::milliseconds{50});
        EXPECT_FALSE(busy.held());
    }
    // A writer whose wait runs out writes anyway.
    config().save_mode = "2";
    journal::write_block_at(config(), request_entry(), kArrival, std::chrono::milliseconds{50});
    // The whole block is in the file even though this writer never obtained the lock.
    EXPECT_EQ(slurp(root_ / "H0001/20240131.txt"), journal::format_block(request_entry(), kArrival));

    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Once the holder is killed and reaped the lock must be obtainable within five seconds: its
    // release comes from the holder's death, not from any unlock call.
    vorla::platform::JournalLock after(std::chrono::milliseconds{5000});
    EXPECT_TRUE(after.held());
    for (int fd : {ready[0], ready[1], hold[0], hold[1]}) ::close(fd);
}

// Two forked processes each append 200 blocks to the same mode 2 file; documents of 3000 bytes and
// more make any interleaving of writes show up as a broken block.
TEST_F(JournalTest, TwoProcessesWritingAtOnceDoNotInterleaveBlocks) {
    config().save_mode = "2";
    constexpr int kBlocks = 200;
    auto entry_of = [](int process, int i) {
        journal::Entry e = request_entry();
        // Odd indices are answers, so both block forms are written.
        e.direction = i % 2 ? "1" : "0";
        // Serials are unique per process and index, so each block in the file can be matched to
        // its expected text.
        e.serial = "P" + std::to_string(process) + "-" + std::to_string(i);
        // The filler letter differs per process, so bytes of one process's block inside the
        // other's would not compare equal.
        e.document = "<DATA>" + std::string(3000 + i, static_cast<char>('a' + process)) + "</DATA>";
        return e;
    };
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                // Any exception makes the child exit with 1; _exit ends the child inside the test
                // body, so the fixture's TearDown never runs there and cannot delete the directory
                // the other process is writing to.
                for (int i = 0; i < kBlocks; ++i) journal::write_block_at(config(), entry_of(p, i), kArrival);
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Each child must have exited normally with status 0, meaning all of its writes went
        // through.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Serial to expected block text, for all 400 blocks.
    std::map<std::string, std::string> expected;  // serial -> block
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kBlocks; ++i) {
            const auto e = entry_of(p, i);
            expected[e.serial] = journal::format_block(e, kArrival);
        }
    const std::string text = slurp(root_ / "H0001/20240131.txt");
    const std::string label = gbk(u8"交易序号:      ");
    size_t pos = 0;
    // Walks the file block by block: the next serial label is found, the serial is read up to its
    // CR LF, and the text at the current offset must equal that serial's whole expected block. The
    // offset then moves past the block and the entry is erased, so a repeated or partial block
    // stops the walk.
    while (pos < text.size()) {
        const size_t at_label = text.find(label, pos);
        ASSERT_NE(at_label, std::string::npos) << "no serial after offset " << pos;
        const size_t start = at_label + label.size();
        const std::string serial = text.substr(start, text.find("\r\n", start) - start);
        auto it = expected.find(serial);
        ASSERT_NE(it, expected.end()) << "unexpected or repeated block " << serial << " at offset " << pos;
        ASSERT_EQ(text.compare(pos, it->second.size(), it->second), 0) << "block " << serial << " is broken";
        pos += it->second.size();
        expected.erase(it);
    }
    // Every expected block must have been found once.
    EXPECT_TRUE(expected.empty()) << expected.size() << " blocks missing";
}

// ---- card-read trace -------------------------------------------------------------------

TEST_F(JournalTest, CardTraceOffCreatesNothing) {
    // With the trace off, neither the clock-reading nor the time-given form creates the ReadCard
    // folder.
    journal::set_card_trace(false);
    journal::trace(gbk(u8"开始读卡"));
    journal::trace_at(gbk(u8"开始读卡"), kArrival);
    EXPECT_FALSE(fs::exists(system_dir_ / "ReadCard"));
}

// Each call appends "yyyymmdd HH:MM:SS", a tab, the message and CR LF, dropping milliseconds; the
// file is named by year and month plus "vorla.txt", so two calls in January share one file.
TEST_F(JournalTest, CardTraceOnAppendsOneLinePerCall) {
    journal::set_card_trace(true);
    journal::trace_at(gbk(u8"开始读卡"), at(2024, 1, 31, 9, 30, 15, 120));
    journal::trace_at(gbk(u8"结束读卡"), at(2024, 1, 31, 14, 5, 9, 0));
    EXPECT_EQ(slurp(system_dir_ / "ReadCard" / "202401vorla.txt"),
              gbk(u8"20240131 09:30:15\t开始读卡\r\n20240131 14:05:09\t结束读卡\r\n"));
    // The trace directory is ReadCard under the VORLA_SYSTEM_DIR set in SetUp.
    EXPECT_EQ(vorla::platform::card_trace_directory(), (system_dir_ / "ReadCard").string());
}

TEST_F(JournalTest, CardTraceWithTheCurrentClockWritesTheMonthsFile) {
    journal::set_card_trace(true);
    // The clock is read before and after, so a call that crosses a month end may have used either
    // month's file.
    const LocalTime before = vorla::platform::local_now();
    journal::trace("step");
    const LocalTime after = vorla::platform::local_now();
    const auto files = files_below(system_dir_ / "ReadCard");
    ASSERT_EQ(files.size(), 1u);
    auto month_file = [](const LocalTime& t) { return vorla::pad(t.year, 4) + vorla::pad(t.month, 2) + "vorla.txt"; };
    EXPECT_TRUE(files[0] == month_file(before) || files[0] == month_file(after)) << files[0];
    const std::string text = slurp(system_dir_ / "ReadCard" / files[0]);
    // The date and time vary, so only the line's length is compared, against a line of the same
    // form.
    EXPECT_EQ(text.size(), std::string("20240131 09:30:15\tstep\r\n").size()) << text;
    // The last seven bytes are the tab, the message and CR LF.
    EXPECT_EQ(text.substr(text.size() - 7), "\tstep\r\n");
}

TEST_F(JournalTest, CardTraceThatCannotWriteDoesNotFail) {
    journal::set_card_trace(true);
    // ReadCard is made a regular file, so the trace cannot create its folder there.
    fs::create_directories(system_dir_);
    { std::ofstream(system_dir_ / "ReadCard") << "a file, not a directory"; }
    // A trace that cannot be written is dropped without an exception, and the blocking file keeps
    // its text.
    EXPECT_NO_THROW(journal::trace_at("step", kArrival));
    EXPECT_NO_THROW(journal::trace("step"));
    EXPECT_EQ(slurp(system_dir_ / "ReadCard"), "a file, not a directory");
}

// ---- who may read what the journal keeps ------------------------------------------------

// Journal and trace files and their directories, and the journal lock, are made
// without access for other accounts; the umask takes away more, never less.
TEST_F(JournalTest, FilesAndDirectoriesAreMadeWithoutAccessForOthers) {
    struct Case {
        mode_t umask;
        fs::perms file, directory, lock;
    };
    using P = fs::perms;
    // The umask only takes bits away from fixed requested modes. Files behave as if asked for
    // 0640, directories for 0750 and the lock for 0660: under umask 022 the lock gets 0660 & ~022
    // = 0640, under 002 it keeps 0660, and under 077 all lose every group bit.
    const Case cases[] = {
        {022, P::owner_read | P::owner_write | P::group_read,
         P::owner_all | P::group_read | P::group_exec,
         P::owner_read | P::owner_write | P::group_read},
        {002, P::owner_read | P::owner_write | P::group_read,
         P::owner_all | P::group_read | P::group_exec,
         P::owner_read | P::owner_write | P::group_read | P::group_write},
        {077, P::owner_read | P::owner_write, P::owner_all, P::owner_read | P::owner_write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
        std::error_code ec;
        // The error_code overloads keep an absent folder from throwing on the first pass.
        fs::remove_all(root_, ec);
        fs::remove_all(system_dir_, ec);
        fs::create_directories(system_dir_);
        // The umask is process-wide, so it is set just for the writes and put back before the
        // checks.
        const mode_t saved_umask = ::umask(c.umask);
        // The trace is turned on so that the ReadCard folder and its month file are made under the
        // same umask.
        journal::set_card_trace(true);
        journal::write_block_at(config(), request_entry(), kArrival);
        journal::trace_at("step", kArrival);
        ::umask(saved_umask);

        auto perms = [](const fs::path& p) { return fs::status(p).permissions(); };
        EXPECT_EQ(perms(root_), c.directory);
        EXPECT_EQ(perms(root_ / "H0001"), c.directory);
        EXPECT_EQ(perms(root_ / "H0001" / "10.1.2.3" / "20240131"), c.directory);
        EXPECT_EQ(perms(root_ / "H0001" / "10.1.2.3" / "20240131" / "J2-093015120.txt"), c.file);
        EXPECT_EQ(perms(system_dir_ / "ReadCard"), c.directory);
        EXPECT_EQ(perms(system_dir_ / "ReadCard" / "202401vorla.txt"), c.file);
        EXPECT_EQ(perms(system_dir_ / "saveLog.lock"), c.lock);
    }
}

// The diagnostic log's files are made the same way.
TEST_F(JournalTest, SharedAppendFileIsMadeWithoutAccessForOthers) {
    const mode_t saved_umask = ::umask(022);
    {
        // open makes the missing "logs" folder and the file; the text passed to open appears first
        // in the new file, before the appended line.
        vorla::platform::SharedAppendFile file;
        file.open((tmp_ / "logs" / "vorla.log").string(), "first\r\n");
        file.append("line\r\n");
    }
    ::umask(saved_umask);
    using P = fs::perms;
    // Under umask 022 the folder is 0750 and the file 0640, as for the journal's own files.
    EXPECT_EQ(fs::status(tmp_ / "logs").permissions(), P::owner_all | P::group_read | P::group_exec);
    EXPECT_EQ(fs::status(tmp_ / "logs" / "vorla.log").permissions(), P::owner_read | P::owner_write | P::group_read);
    EXPECT_EQ(slurp(tmp_ / "logs" / "vorla.log"), "first\r\nline\r\n");
}

}  // namespace
