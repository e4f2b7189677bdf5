/*
 * Runs J1, J8 and J0 through one path. card_transaction reads the J1 request and prepares an
 * answer head at ErrCode "-1". It reads the card into a TCardOut, turning exceptions from the read
 * into the record's error text. It fills the answer's card fields only when ResultCode is 1. J0
 * reruns J1 and converts J1's written answer into the card holder data packet.
 */
#include "cards/card_transactions.h"

#include "cards/card_dialog.h"
#include "cards/card_record.h"
#include "cards/data_packet.h"
#include "cards/evoucher.h"
#include "cards/readers.h"
#include "common/text.h"
#include "journal/journal.h"
#include "messages/catalogue.h"
#include "messages/serializer.h"

namespace vorla::cards {
namespace {

// Only ASCII digits count; empty or partly non-digit text gives nullopt. Callers pass at most four
// characters, so v cannot overflow.
std::optional<int> digits_of(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

enum class Kind { J1, J8 };

// J1 and J8, identical but for the read.
void card_transaction(const CallContext& context, const InvokeRequest& request, std::string& out, Kind kind) {
    const std::string hid = request.param("hid");
    const std::string indata = request.param("indata");

    TJ1InBean in;
    read_bean(indata, in);
    TJ1OutBean answer;
    answer.HEAD.VER = in.HEAD.VER;
    answer.HEAD.APP = in.HEAD.APP;
    answer.HEAD.WorkDate = in.HEAD.WorkDate;
    answer.HEAD.Reserve = in.HEAD.Reserve;
    answer.HEAD.ErrCode = "-1";
    answer.HEAD.ErrDetail = in.HEAD.ErrDetail;
    // PWD "0" asks for the PIN; any other value, empty included, reads without it.
    const bool pinRequired = in.MSG.HEAD.PWD == "0";

    TCardOut record;
    try {
        journal::trace(gbk("开始读卡"));
        if (kind == Kind::J8) {
            ReadSocialCard(context.config, hid, pinRequired, record);
        } else {
            ChooseCardAndRead(context, hid, pinRequired, record);
            if (record.CardType == kCardTypeECard) ResolveECardCode(context.config, record);
        }
        journal::trace(gbk("结束读卡"));
    } catch (const std::exception& e) {
        answer.HEAD.ErrCode = "-1";
        record.ErrorText = e.what();
    } catch (...) {
        answer.HEAD.ErrCode = "-1";
        record.ErrorText = gbk("读卡异常");
    }

    // ResultCode 1 is the only success; any other value, thrown or not, answers "-1" with the
    // record's text.
    if (record.ResultCode == 1) {
        answer.HEAD.ErrCode = "0";
        TJ1OutHead& h = answer.MSG.HEAD;
        h.DKLX = record.CardType;
        h.SBKID = record.CardId;
        h.SBKH = record.CardNo;
        // The ParseCardDate calls sit outside the try, so a bad card date throws CardDateError out
        // of the handler instead of becoming an answer.
        h.FKRQ = ParseCardDate(record.IssueDate);
        h.SFZH = record.IdNumber;
        h.RYXM = record.PersonName;
        h.RYXB = record.Sex;
        h.CSRQ = ParseCardDate(record.BirthDate);
    } else {
        answer.HEAD.ErrCode = "-1";
        answer.HEAD.ErrDetail = record.ErrorText;
    }
    out = write_bean(answer);
}

}  // namespace

DateValue ParseCardDate(std::string_view text) {
    // "20240131" gives 2024, 1 and 31. "2024" or "20241" leaves the month or day empty and throws;
    // substr clips short text without throwing.
    const auto year = digits_of(text.substr(0, 4));
    const auto month = text.size() > 4 ? digits_of(text.substr(4, 2)) : std::nullopt;
    const auto day = text.size() > 6 ? digits_of(text.substr(6, 2)) : std::nullopt;
    if (year && month && day)
        if (const auto date = try_encode_date(*year, *month, *day)) return *date;
    throw CardDateError(gbk("无效的日期:") + std::string(text));
}

void handle_j1(const CallContext& context, const InvokeRequest& request, std::string& out) {
    card_transaction(context, request, out, Kind::J1);
}

void handle_j8(const CallContext& context, const InvokeRequest& request, std::string& out) {
    card_transaction(context, request, out, Kind::J8);
}

// J0 parses J1's serialized answer rather than the record, so it sees exactly what J1 answered,
// failures included.
void handle_j0(const CallContext& context, const InvokeRequest& request, std::string& out) {
    std::string j1;
    handle_j1(context, request, j1);
    TJ1OutBean answer;
    read_bean(j1, answer);
    out = card_holder_packet(answer);
}

}  // namespace vorla::cards
