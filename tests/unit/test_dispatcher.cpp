/*
 * These tests drive the request entry point. Each test starts from released configuration, and
 * dispatch() turns the UTF-8 test text into GBK before passing it to run_invoke(). The replies are
 * compared byte for byte with GBK texts. The tests cover the order of the parameter checks, blank
 * and numeric values, the relaying of business types, rejected requests, the round trip of
 * make_text() and parse(), and the rule that calls run one at a time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/text.h"
#include "entry/config.h"
#include "entry/dispatcher.h"
#include "entry/invoke.h"
#include "common/invoke_request.h"
#include "messages/envelope.h"
#include "platform/platform.h"
#include "support.h"

namespace vorla {
namespace {

class Dispatcher : public ::testing::Test {
protected:
    // Configuration loaded by one test, as the blanks test does through load_configuration(), is
    // released here so that it does not carry into the next test.
    void SetUp() override { release_configuration(); }
    testing::SystemDir dir;

    // The entry point takes GBK bytes and answers in GBK, so expected texts are also passed
    // through gbk() before they are compared.
    std::string dispatch(const std::string& utf8_request) { return run_invoke(gbk(utf8_request)); }
};

// This is a minimal GBK-declared document, used as indata wherever a request must get past every
// check.
const std::string kDoc = R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><APP>X</APP></HEAD></DATA>)";

// The checks run in the order hid, biztype, ip, indata. Params given as text, a key in other case
// such as HID, or an empty value all count as missing. The error document carries the biztype only
// once biztype has been read, so the first two kinds of failure show an empty APP.
TEST_F(Dispatcher, TheFourChecksInTheirOrder) {
    struct Case {
        std::string request;
        std::string biztype;
        std::string detail;
    } cases[] = {
        {"{functionname:'bizbuss'}", "", "医疗机构代码不能为空"},
        {"{functionname:'bizbuss',params:'text'}", "", "医疗机构代码不能为空"},
        {"{functionname:'bizbuss',params:{HID:'H1',biztype:'J1',ip:'1.2.3.4',indata:'x'}}", "",
         "医疗机构代码不能为空"},
        {"{functionname:'bizbuss',params:{hid:'',biztype:'J1',ip:'1.2.3.4',indata:'x'}}", "",
         "医疗机构代码不能为空"},
        {"{functionname:'bizbuss',params:{hid:'H1',ip:'1.2.3.4',indata:'x'}}", "", "医疗机构编码"},
        {"{functionname:'bizbuss',params:{hid:'H1',biztype:'J1',indata:'x'}}", "J1", "交易发起IP不能为空"},
        {"{functionname:'bizbuss',params:{hid:'H1',biztype:'J1',ip:'1.2.3.4'}}", "J1", "发起报文XML不能为空"},
        {"{functionname:'bizbuss',params:{hid:'H1',biztype:'J1',ip:'1.2.3.4',indata:''}}", "J1",
         "发起报文XML不能为空"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dispatch(c.request), error_document(c.biztype, -1, gbk(c.detail))) << c.request;
}

// Values made only of blanks pass every check, and the number 123 for hid is accepted as text.
// bizbuss() is called directly here, so configuration is loaded explicitly first.
TEST_F(Dispatcher, BlanksPassTheChecksAndNumbersAreReadAsText) {
    std::string out;
    auto request = InvokeRequest::parse(gbk("{functionname:'bizbuss',params:{hid:123,biztype:' ',ip:' ',indata:' '}}"));
    ASSERT_TRUE(request);
    load_configuration();
    bizbuss(*request, out);
    // Past the checks every such type is relayed; the relay answers for its business type.
    EXPECT_NE(out.find("<APP> </APP>"), std::string::npos) << out;
    EXPECT_NE(out.find("<ErrCode>-1</ErrCode>"), std::string::npos);
}

// Lowercase j1 is not treated as J1. Every one of these types reaches the relay, which fails
// against the unused port 9. The relay then answers with a V1.0 head that echoes the type and
// ErrCode -1.
TEST_F(Dispatcher, BusinessTypesAreCaseSensitiveAndOthersAreRelayed) {
    for (const char* biztype : {"j1", "D1", "I1", "ZZ"}) {
        // No center listens at the address of this test's configuration.
        platform::Profile(dir / "vorla.ini")
            .write(gbk("医保交易地址"), gbk("医保交易地址"), "http://127.0.0.1:9/ws?WSDL");
        const std::string out = dispatch(std::string("{functionname:'bizbuss',params:{hid:'10010001',biztype:'") +
                                         biztype + "',ip:'1.2.3.4',indata:'" + kDoc + "'}}");
        EXPECT_NE(out.find(std::string("<VER>V1.0</VER><APP>") + biztype + "</APP>"), std::string::npos) << out;
        EXPECT_NE(out.find("<ErrCode>-1</ErrCode><ErrDetail>" + gbk("中心通讯失败，请检查网络是否连接！")),
                  std::string::npos)
            << out;
    }
}

TEST_F(Dispatcher, WrongFunctionNameOrUnreadableRequestIsRejected) {
    const std::string rejection = gbk("{returnCode:0,exception:'非法的函数名'}");
    // This pins the exact byte length of the GBK rejection text, so any change in its wording or
    // encoding shows.
    EXPECT_EQ(rejection.size(), 39u);
    // A wrong-case function name or key, empty or non-JSON text, an unclosed object, an array, and
    // a request with no functionname all get the same rejection.
    for (const char* request : {"{functionname:'BizBuss',params:{}}", "{FunctionName:'bizbuss'}", "", "not json",
                                "{functionname:'bizbuss'", "[1,2]", "{params:{hid:'H1'}}"})
        EXPECT_EQ(dispatch(request), rejection) << request;
}

TEST_F(Dispatcher, TextAfterTheRequestIsIgnored) {
    // Parsing stops at the end of the first object. The unmatched brace that follows does not
    // cause a rejection, and the request fails on its first check instead.
    EXPECT_EQ(dispatch("{functionname:'bizbuss'} trailing {garbage"),
              error_document("", -1, gbk("医疗机构代码不能为空")));
}

// make_text() must escape the backslash, both quote kinds and a GBK trail byte of 0x5C so that
// parse() gives back exactly the same four values.
TEST(InvokeRequestText, MakeTextReadsBackTheSameValues) {
    // A GBK character whose trail byte is a backslash (0x5C), and a document with
    // both quote kinds.
    const std::string hid = "H\\1'x";
    const std::string doc = gbk("<?xml version=\"1.0\"?><A>'淺'\\</A>");
    // This guards the fixture: if the encoder ever stopped giving a 0x5C trail byte, the round
    // trip would no longer test that case.
    ASSERT_NE(gbk("淺").find('\\'), std::string::npos) << "fixture: 淺 has a backslash trail byte in GBK";
    auto r = InvokeRequest::parse(InvokeRequest::make_text(hid, "I1", "10.0.0.1", doc));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->functionname(), "bizbuss");
    EXPECT_EQ(r->param("hid"), hid);
    EXPECT_EQ(r->param("biztype"), "I1");
    EXPECT_EQ(r->param("ip"), "10.0.0.1");
    EXPECT_EQ(r->param("indata"), doc);
}

TEST(InvokeRequestText, GbkBackslashTrailByteInsideASingleQuotedValue) {
    const std::string value = gbk("淺x");  // 淺 is 0xDC 0x5C in GBK
    auto r = InvokeRequest::parse("{functionname:'bizbuss',params:{hid:'" + value + "'}}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->param("hid"), value);
}

// A call from another thread waits for the call in progress; the thread that
// holds the call may call again (a host's message loop inside a modal dialog).
TEST_F(Dispatcher, CallsAreServedOneAtATimeAndTheSameThreadMayCallAgain) {
    const std::string rejected = gbk("{functionname:'other'}");
    // The test thread holds the call lock. Because the lock is recursive, the same thread's
    // run_invoke() below does not deadlock.
    std::unique_lock<std::recursive_mutex> in_call(call_lock());
    EXPECT_EQ(run_invoke(rejected), rejection_text()) << "the thread in the call calls again";

    std::atomic<bool> done{false};
    std::string other_answer;
    // This thread blocks on the lock that the test thread holds.
    std::thread other([&] {
        other_answer = run_invoke(rejected);
        done = true;
    });
    // The 200 ms wait is the window in which an unserialized call would have finished and set
    // done.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done) << "another thread's call went ahead while a call was in progress";
    // Releasing the lock lets the waiting call run, and join() then waits for its answer.
    in_call.unlock();
    other.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(other_answer, rejection_text());
}

}  // namespace
}  // namespace vorla
