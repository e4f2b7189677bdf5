/*
 * Reads a social security card through the card driver into a TCardOut, using an authentication
 * service for cards that need an HSM read or belong to another region. ReadSsCard calls
 * iReadCardBas: a zero status parses the driver text directly. A status in kHsmStatuses runs step
 * 1, asks the service (yd_1903) for authentication data, then runs step 2 and parses that text.
 * The record's CardId carries the intermediate texts between these steps. Afterwards a card whose
 * region code does not start with "64" is checked at the service (yd_1904) instead of the PIN, and
 * a local card has its PIN verified when asked.
 */
#include "cards/ss_card.h"

#include <algorithm>

#include "cards/json_text.h"
#include "cards/readers.h"
#include "common/text.h"
#include "journal/journal.h"

namespace vorla::cards {
namespace {

// Size of each output area handed to the driver.
constexpr std::size_t kDriverArea = 1024;
constexpr std::string_view kLocalRegionPrefix = "64";

void fail(TCardOut& record, std::string text) {
    record.ResultCode = -1;
    record.ErrorText = std::move(text);
}

// Gives items[i] or throws with the missing index in the text, so a short driver text stops the
// read at the first missing item.
const std::string& item(const std::vector<std::string>& items, std::size_t i, std::string_view what) {
    if (i >= items.size())
        throw CardReadError(gbk("读卡返回信息不完整:") + std::string(what) + gbk("缺少第") + std::to_string(i) +
                            gbk("项"));
    return items[i];
}

// Posts a request to the authentication service and gives result_data.head, or
// nullopt with the record failed. Throws CardReadError when a successful answer
// has no result_data/head objects.
std::optional<json::Value> ask_auth_service(const SsCardContext& context, const std::string& request,
                                            TCardOut& record) {
    // A transport failure puts the service text into the record and raises no exception.
    const http::Result posted = context.form_post(context.auth_address, request);
    if (!posted.ok) {
        fail(record, posted.text);
        return std::nullopt;
    }
    const auto answer = parse_gbk_json(posted.text);
    if (!answer || answer->kind != json::Value::Kind::Object)
        throw CardReadError(gbk("鉴权系统返回报文格式错误"));
    // A refusal puts result_data, read as text, into ErrorText.
    if (text_of(answer->member("result_code")) != "100") {
        fail(record, text_of(answer->member("result_data")));
        return std::nullopt;
    }
    const auto data = object_member(*answer, "result_data");
    const auto head = data ? object_member(*data, "head") : std::nullopt;
    if (!head) throw CardReadError(gbk("鉴权系统返回报文缺少result_data/head"));
    return head;
}

std::string auth_request(std::string_view method, std::string_view code,
                         const std::vector<std::pair<std::string, std::string>>& head) {
    // Method and code are inserted without escaping; only the head values go through
    // json_text_object.
    return R"({"methodName":")" + std::string(method) + R"(","params":{"bizCode":")" + std::string(code) +
           R"(","bizData":{"head":)" + json_text_object(head) + "}}}";
}

}  // namespace

SsCardContext default_ss_card_context(const Configuration& settings) {
    SsCardContext c;
    c.driver = card_driver(c.driver_error);
    c.form_post = [](std::string_view url, std::string_view body) { return http::form_post(url, body); };
    c.auth_address = settings.auth_address;
    return c;
}

std::vector<std::string> split_card_text(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    bool open = false;  // a line has begun and not yet ended
    for (std::size_t i = 0; i < text.size();) {
        // Lengths come from gbk_char_length, so a byte equal to '|' inside a two-byte GBK
        // character is not taken as a separator.
        const std::size_t len = gbk_char_length(text, i);
        const char c = text[i];
        if (len == 1 && (c == '|' || c == '\n' || c == '\r')) {
            items.emplace_back(text.substr(start, i - start));
            // A CRLF pair counts as one separator: the '\n' is skipped so that it does not add an
            // empty item.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
            open = false;
        } else {
            open = true;
        }
        i += len;
    }
    // Example: "a|b||c\r\n" gives "a", "b", "", "c"; text after the last separator is added only
    // when it is non-empty.
    if (open) items.emplace_back(text.substr(start));
    return items;
}

void ParseCardRecordText(std::string_view text, TCardOut& record) {
    const std::vector<std::string> items = split_card_text(text);
    const std::string what = gbk("卡信息");
    record.ResultCode = 1;
    record.RegionCode = item(items, 0, what);
    record.IdNumber = item(items, 1, what);
    record.CardNo = item(items, 2, what);
    record.PersonName = item(items, 4, what);
    record.ResetInfo = item(items, 5, what);
    record.SpecVersion = item(items, 6, what);
    record.IssueDate = item(items, 7, what);
    record.ValidUntil = item(items, 8, what);
    record.TerminalNo = item(items, 9, what);
    record.DeviceNo = item(items, 10, what);
    // Direct indexing stays in range because item 10 was checked above. Items C0 to C10 give
    // "C3|C6|C0|C5|".
    record.CardId = items[3] + "|" + items[6] + "|" + items[0] + "|" + items[5] + "|";
    // Birth date and sex come from the identity number, with DecodeIdNumber's fallback when it
    // cannot be read.
    const DecodedId decoded = DecodeIdNumber(record.IdNumber);
    record.BirthDate = yyyymmdd_of(decoded.birthDate);
    record.Sex = decoded.sex;
}

std::string hsm_auth_request(std::string_view step1_text) {
    const std::vector<std::string> items = split_card_text(step1_text);
    const std::string what = gbk("HSM第一步");
    // Step-1 items 1 to 7 map in order to these keys. Item 0 is not sent, so the step-1 text needs
    // at least eight items.
    static constexpr const char* kKeys[] = {"kfwxx",    "sfbs",          "sbkid",        "nbrzgcyz",
                                            "nbrzjbsxdysxx", "wbrzgcyz", "wbrzjbsxdysxx"};
    std::vector<std::pair<std::string, std::string>> head;
    for (std::size_t i = 1; i <= 7; ++i) head.emplace_back(kKeys[i - 1], item(items, i, what));
    return auth_request("yd_1903", "1903", head);
}

std::string remote_card_request(const TCardOut& record) {
    // After ParseCardRecordText, CardId's first item is card item 3, which is sent as sbkid.
    const std::vector<std::string> id_items = split_card_text(record.CardId);
    return auth_request("yd_1904", "1904",
                        {{"sfzh", record.IdNumber},
                         {"gr_ic", record.CardNo},
                         {"sbkid", id_items.empty() ? std::string() : id_items[0]},
                         {"gr_xm", record.PersonName}});
}

bool FetchHsmAuthData(const SsCardContext& context, TCardOut& record) {
    const auto head = ask_auth_service(context, hsm_auth_request(record.CardId), record);
    if (!head) return false;
    // nbrzjbsj "-1" marks a refusal, with wbrzjbsj as its text; otherwise both values become the
    // step-2 input in CardId.
    const std::string inner = text_of(head->member("nbrzjbsj"));
    const std::string outer = text_of(head->member("wbrzjbsj"));
    if (inner == "-1") {
        fail(record, outer);
        return false;
    }
    record.ResultCode = 1;
    record.ErrorText.clear();
    record.CardId = inner + "|" + outer + "|";
    return true;
}

bool CheckRemoteCard(const SsCardContext& context, TCardOut& record) {
    // The card counts as read only once the service accepted it: an answer that
    // cannot be read must not leave the record marked read.
    record.ResultCode = -1;
    const auto head = ask_auth_service(context, remote_card_request(record), record);
    if (!head) return false;
    // Only cgbz "1" means acceptance; tsxx is written to ErrorText on both outcomes.
    const bool accepted = text_of(head->member("cgbz")) == "1";
    record.ResultCode = accepted ? 1 : -1;
    record.ErrorText = text_of(head->member("tsxx"));
    return accepted;
}

PinResult VerifyPin(const SsCardContext& context) {
    // The missing-driver checks return -1 with a cashier text before the driver is touched. A
    // nonzero driver status is passed through with the driver's own text.
    if (!context.driver) return {-1, context.driver_error};
    if (!context.driver->iVerifyPIN) return {-1, missing_function_text("iVerifyPIN")};
    DriverArea out(kDriverArea);
    const int status = context.driver->iVerifyPIN(1, out.data());
    if (status != 0) return {status, out.text()};
    return {0, {}};
}

PinResult ChangePin(const SsCardContext& context) {
    if (!context.driver) return {-1, context.driver_error};
    if (!context.driver->iChangePIN) return {-1, missing_function_text("iChangePIN")};
    DriverArea out(kDriverArea);
    const int status = context.driver->iChangePIN(1, out.data());
    if (status != 0) return {status, out.text()};
    return {0, {}};
}

PinResult ChangePin(const Configuration& settings) { return ChangePin(default_ss_card_context(settings)); }

void ReadSsCard(const Configuration& settings, bool pinRequired, TCardOut& record) {
    ReadSsCard(default_ss_card_context(settings), pinRequired, record);
}

void ReadSsCard(const SsCardContext& context, bool pinRequired, TCardOut& record) {
    const CardDriverApi* driver = context.driver;
    if (!driver) {
        fail(record, context.driver_error);
        return;
    }
    if (!driver->iReadCardBas) {
        fail(record, missing_function_text("iReadCardBas"));
        return;
    }
    DriverArea out(kDriverArea);
    const int rc = driver->iReadCardBas(1, out.data());
    // The raw status is traced before it is judged, on both the direct and the HSM path.
    journal::trace(gbk("读卡硬件返回结果:\t") + std::to_string(rc));

    if (rc == 0) {
        ParseCardRecordText(out.text(), record);
    } else if (std::find(std::begin(kHsmStatuses), std::end(kHsmStatuses), rc) != std::end(kHsmStatuses)) {
        // Both step functions are checked before step 1 runs, so a driver that has only one of
        // them never starts the HSM exchange.
        if (!driver->iReadCardBas_HSM_Step1) return fail(record, missing_function_text("iReadCardBas_HSM_Step1"));
        if (!driver->iReadCardBas_HSM_Step2) return fail(record, missing_function_text("iReadCardBas_HSM_Step2"));
        DriverArea step1(kDriverArea);
        const int rc1 = driver->iReadCardBas_HSM_Step1(1, step1.data());
        // Step 1's text goes into CardId before its status is checked: it is the error text on
        // failure and FetchHsmAuthData's input on success.
        record.CardId = step1.text();
        if (rc1 != 0) return fail(record, record.CardId);
        if (!FetchHsmAuthData(context, record)) return;
        // The driver takes the authentication data as a writable text: hand it a
        // copy in an area of its own.
        DriverArea auth_data(std::max(kDriverArea, record.CardId.size() + 1));
        std::copy(record.CardId.begin(), record.CardId.end(), auth_data.data());
        DriverArea step2(kDriverArea);
        const int rc2 = driver->iReadCardBas_HSM_Step2(auth_data.data(), step2.data());
        // Step 2's text likewise serves as the error text or as the card text parsed into the
        // record, which rebuilds CardId.
        record.CardId = step2.text();
        if (rc2 != 0) return fail(record, record.CardId);
        ParseCardRecordText(record.CardId, record);
    } else {
        return fail(record, gbk("读卡异常:") + std::to_string(rc));
    }

    // Runs after both read paths. A region code that does not start with "64", including one
    // shorter than two characters, goes to the remote check and skips the PIN; CheckRemoteCard
    // leaves its outcome in the record.
    if (record.RegionCode.substr(0, 2) != kLocalRegionPrefix) {
        CheckRemoteCard(context, record);
        return;
    }
    if (pinRequired) {
        const PinResult pin = VerifyPin(context);
        // A rejected PIN keeps the card fields but fails the record with the driver's text and
        // ResultCode -1, not the driver's status.
        if (pin.status != 0) fail(record, pin.text);
    }
}

}  // namespace vorla::cards
