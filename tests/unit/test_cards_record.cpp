// The card record's readers without hardware: the reader dispatch table, the
// typed inputs, identity number decoding, card dates and the card-read trace.
#include <gtest/gtest.h>

#include <filesystem>

#include "cards/card_transactions.h"
#include "cards/readers.h"
#include "common/text.h"
#include "entry/config.h"
#include "journal/journal.h"
#include "platform/fs.h"
#include "support.h"

namespace vorla::cards {
namespace {

// Valid numbers take the birth date from characters 7 to 14 and sex "1" for an odd 17th character,
// "2" for an even one; any invalid number falls back to 1 January 1997 and sex "1". Example:
// "110101199001011234" gives 19900101 and 3 odd, so "1".
TEST(DecodeIdNumber, Table) {
    struct Case {
        const char* id;
        int year, month, day;
        const char* sex;
    };
    const Case cases[] = {
        {"110101199001011234", 1990, 1, 1, "1"},   // character 17 is 3: odd
        {"11010119900101122X", 1990, 1, 1, "2"},   // character 17 is 2 and an X in position 18
        {"64010220000229004", 2000, 2, 29, "2"},   // 17 characters suffice; a leap day
        {"110101900101123", 1997, 1, 1, "1"},      // 15 characters
        {"110101199013011234", 1997, 1, 1, "1"},   // month 13
        {"110101199002301234", 1997, 1, 1, "1"},   // 30 February
        {"1101011990010112X4", 1997, 1, 1, "1"},   // character 17 not a digit
        {"11010119A0010112341", 1997, 1, 1, "1"},  // a letter in the year
        {"110101000001011234", 1997, 1, 1, "1"},   // year 0
        {"", 1997, 1, 1, "1"},
    };
    for (const Case& c : cases) {
        const DecodedId d = DecodeIdNumber(c.id);
        EXPECT_EQ(d.birthDate, encode_date(c.year, c.month, c.day)) << c.id;
        EXPECT_EQ(d.sex, c.sex) << c.id;
    }
}

// Only the first eight characters are read, as yyyymmdd; short texts, month 13, 29 February of a
// non-leap year, separators, letters and year 0000 throw CardDateError.
TEST(ParseCardDate, ValidAndInvalidTexts) {
    EXPECT_EQ(ParseCardDate("20180101"), encode_date(2018, 1, 1));
    EXPECT_EQ(ParseCardDate("20240229"), encode_date(2024, 2, 29));
    EXPECT_EQ(ParseCardDate("2028010199"), encode_date(2028, 1, 1)) << "characters after the eighth are not read";
    for (const char* bad : {"", "2018", "201801", "20181301", "20230229", "2018-01-01", "abcdefgh", "00000101"})
        EXPECT_THROW(ParseCardDate(bad), CardDateError) << bad;
}

// What each reader that needs no hardware leaves in a fresh record.
TEST(ReadCard, ReaderTableWithoutHardware) {
    // Typed and scanned readers give no issue or birth date, so both default to today's yyyymmdd
    // text.
    const std::string today = today_yyyymmdd();
    {
        TCardOut r;
        ReadCard(config(), 7, "110101199001011234", true, r);
        EXPECT_EQ(r.ResultCode, 1);
        EXPECT_EQ(r.CardType, "3");
        EXPECT_EQ(r.IdNumber, "110101199001011234");
        EXPECT_EQ(r.IssueDate, today);
        EXPECT_EQ(r.BirthDate, today);
        EXPECT_EQ(r.Sex, "") << "typed numbers are not decoded";
        EXPECT_EQ(r.CardId + r.CardNo + r.PersonName + r.RegionCode + r.ValidUntil + r.ErrorText, "");
    }
    {
        TCardOut r;
        // Reader 5 keeps the scanned code as given, quotes included, with card type "4".
        ReadCard(config(), 5, "ECARD\"CODE", false, r);
        EXPECT_EQ(r.ResultCode, 1);
        EXPECT_EQ(r.CardType, "4");
        EXPECT_EQ(r.IdNumber, "ECARD\"CODE");
        EXPECT_EQ(r.IssueDate, today);
        EXPECT_EQ(r.BirthDate, today);
        EXPECT_EQ(r.RegionCode, "") << "filled later by the code's resolution";
    }
    {
        TCardOut r;
        ReadCard(config(), 7, "", false, r);
        EXPECT_EQ(r.ResultCode, 1) << "an empty text is accepted";
        EXPECT_EQ(r.IdNumber, "");
    }
    {
        TCardOut r;
        // Reader 9 reads the JSON answer's data: idNo, userName and gender fill their fields and
        // ecToken fills both CardId and ResetInfo, while the dates all become today.
        ReadCard(config(), 9, R"(0^^{"code":0,"data":{"idNo":"N","ecToken":"T","userName":"M","gender":"1"}})", false, r);
        EXPECT_EQ(r.ResultCode, 1);
        EXPECT_EQ(r.CardType, "5");
        EXPECT_EQ(r.IdNumber, "N");
        EXPECT_EQ(r.CardId, "T");
        EXPECT_EQ(r.ResetInfo, "T");
        EXPECT_EQ(r.PersonName, "M");
        EXPECT_EQ(r.Sex, "1");
        EXPECT_EQ(r.CardNo, "");
        EXPECT_EQ(r.IssueDate, today);
        EXPECT_EQ(r.BirthDate, today);
        EXPECT_EQ(r.ValidUntil, today);
    }
    // Readers 1 to 4 fail with -1 and a not-implemented text and leave the card type empty.
    for (int reader : {1, 2, 3, 4}) {
        TCardOut r;
        ReadCard(config(), reader, "x", false, r);
        EXPECT_EQ(r.ResultCode, -1) << reader;
        EXPECT_EQ(r.ErrorText, gbk("读卡未实现")) << reader;
        EXPECT_EQ(r.CardType, "");
    }
    // Reader numbers outside 1 to 9 fail with -1 and leave the error text empty.
    for (int reader : {0, 10, -1}) {
        TCardOut r;
        ReadCard(config(), reader, "x", false, r);
        EXPECT_EQ(r.ResultCode, -1) << reader;
        EXPECT_EQ(r.ErrorText, "") << reader;
    }
}

// Fixture that turns the card trace on for each test and off afterwards; trace_text joins every
// file in the trace directory, or gives empty text when the directory does not exist.
class CardTrace : public ::testing::Test {
protected:
    void SetUp() override { journal::set_card_trace(true); }
    void TearDown() override { journal::set_card_trace(false); }
    std::string trace_text() const {
        std::string all;
        const std::string dir = platform::card_trace_directory();
        if (!std::filesystem::is_directory(dir)) return all;
        for (const auto& f : std::filesystem::directory_iterator(dir)) all += testing::read_file(f.path());
        return all;
    }
    testing::SystemDir system_;
};

TEST_F(CardTrace, ReadCardWritesTheInputAndTheRecord) {
    TCardOut r;
    ReadCard(config(), 2, "", true, r);
    const std::string text = trace_text();
    // Each line: date, blank, time, tab, message, CR LF.
    const std::string expected_messages[] = {
        "",
        gbk("输入参数:读卡类别\t2"),
        gbk("输入参数:密码验证\t需要输入密码"),
        gbk("读卡返回返回结果:\t-1"),
        gbk("读卡返回异常消息:\t读卡未实现"),
        gbk("读卡返回读卡类型:\t"),
        gbk("读卡返回社保卡ID:\t"),
        gbk("读卡返回社保卡号:\t"),
        gbk("读卡返回发卡日期:\t"),
        gbk("读卡返回身份证号:\t"),
        gbk("读卡返回人员姓名:\t"),
        gbk("读卡返回出生日期:\t"),
    };
    std::vector<std::string> messages;
    // Every line must end in CR LF and hold a tab; the message is what follows the first tab,
    // since the date and time before it are separated by a blank.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        messages.push_back(line.substr(tab + 1));
        at = end + 2;
    }
    ASSERT_EQ(messages.size(), std::size(expected_messages));
    for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i], expected_messages[i]) << i;

    // With the trace off, reader 7 still succeeds but the trace files gain no text.
    journal::set_card_trace(false);
    const std::string before = trace_text();
    TCardOut quiet;
    ReadCard(config(), 7, "X", false, quiet);
    EXPECT_EQ(quiet.ResultCode, 1) << "the read is the same without the trace";
    EXPECT_EQ(trace_text(), before);
}

// A false PIN flag is written with the wording for no password, and the result, identity number
// and card type of reader 7 appear in the trace.
TEST_F(CardTrace, PinFlagAndRecordValues) {
    TCardOut r;
    ReadCard(config(), 7, "110101199001011234", false, r);
    const std::string text = trace_text();
    EXPECT_NE(text.find(gbk("输入参数:密码验证\t不需要输入密码") + "\r\n"), std::string::npos);
    EXPECT_NE(text.find(gbk("读卡返回返回结果:\t1") + "\r\n"), std::string::npos);
    EXPECT_NE(text.find(gbk("读卡返回身份证号:\t110101199001011234") + "\r\n"), std::string::npos);
    EXPECT_NE(text.find(gbk("读卡返回读卡类型:\t3") + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vorla::cards
