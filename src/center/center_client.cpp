/*
 * Sends a transaction document to the insurance center's sbiz service and returns the center's
 * answer document, journaling both the request and the answer. call_center writes the request
 * block, checks hid, biztype and caller IP, then calls exchange. exchange picks a timeout by
 * transaction type, stores it in a process-wide value and performs the call. Exceptions from
 * packing, transport or unpacking are turned into a center error document with code -1 and a
 * mapped message, so callers receive a document in out rather than an exception.
 */
#include "center/center_client.h"

#include <atomic>
#include <random>
#include <vector>

#include "center/packing.h"
#include "center/soap.h"
#include "common/text.h"
#include "common/configuration.h"
#include "journal/journal.h"
#include "journal/log4me.h"
#include "messages/envelope.h"

namespace vorla::center {
namespace {

// Ten minutes for ordinary transactions, thirty for the types listed in timeout_for.
constexpr std::chrono::milliseconds kShortTimeout{600000};
constexpr std::chrono::milliseconds kLongTimeout{1800000};

// Shared by all callers: exchange writes it and transport_timeout reads it, so it holds the value
// set by the latest exchange.
std::atomic<long long> g_transport_timeout_ms{kShortTimeout.count()};

// Splits into GBK characters, so the length checks below count characters, not bytes.
std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        const size_t n = gbk_char_length(s, i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

size_t find_ignoring_case(std::string_view text, std::string_view needle, size_t from = 0) {
    return gbk_find(text, needle, from, true);
}

std::string replace_ignoring_case(std::string_view text, std::string_view needle, std::string_view replacement) {
    return gbk_replace_all(text, needle, replacement, true);
}

// An optional sign and at least one decimal digit, nothing else.
bool reads_as_integer(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string network_prefix() { return gbk("中心通讯失败，请检查网络是否连接！"); }

std::optional<std::string> check_parameters(std::string_view hid, std::string_view biztype,
                                            std::string_view caller_ip) {
    // The institution code is hid up to the first '|', or all of hid when it has none.
    const std::string_view code = hid.substr(0, gbk_find_char(hid, '|'));
    if (code.empty()) return gbk("医疗机构代码不能为空!");
    if (biztype.empty()) return gbk("交易类型不能为空!");
    if (caller_ip.empty()) return gbk("发起Ip不能为空!");
    const std::vector<std::string_view> chars = characters(code);
    // Only an eight-character code requires a caller IP of at least two characters.
    if (chars.size() == 8 && characters(caller_ip).size() < 2) return gbk("发起IP位数不合法!");
    // The four characters that end one before the last (from the first when
    // the code has five or fewer).
    const size_t first = chars.size() > 5 ? chars.size() - 5 : 0;
    // Example: code "12345678" has eight characters, so first is 3 and the examined text is
    // "4567", which passes; code "AB12" gives first 0 and examined text "AB12", which fails.
    std::string examined;
    for (size_t i = first; i < chars.size() && i < first + 4; ++i) examined += chars[i];
    // reads_as_integer accepts a leading sign, so "+123" passes as well.
    if (!reads_as_integer(examined)) return gbk("输入参数医疗机构不合法");
    return std::nullopt;
}

std::string map_error_message(std::string message) {
    // This exact text is replaced whole; the two prefixes below are removed wherever they occur,
    // in any letter case.
    if (message ==
        "Error committing transaction:; nested exception is: "
        "weblogic.transaction.internal.AppSetRollbackOnlyException")
        message = gbk("数据库事物提交失败");
    message = replace_ignoring_case(
        message, "EJB Exception: ; nested exception is: com.tembro.frontendsettle.exception.AppException: ", "");
    message = replace_ignoring_case(
        message, "EJB Exception: ; nested exception is: javax.ejb.EJBTransactionRolledbackException: ", "");
    // The network prefix goes in front of every message that lacks the searched text, the replaced
    // database message included.
    if (find_ignoring_case(message, gbk("一个顶层元素")) == std::string::npos) message = network_prefix() + message;
    return message;
}

std::chrono::milliseconds timeout_for(std::string_view biztype) {
    // Exact, case-sensitive match: "e1" gets the short timeout.
    for (std::string_view long_one : {"E1", "E2", "F1", "G1"})
        if (biztype == long_one) return kLongTimeout;
    return kShortTimeout;
}

void set_transport_timeout(std::chrono::milliseconds timeout) { g_transport_timeout_ms = timeout.count(); }

std::chrono::milliseconds transport_timeout() { return std::chrono::milliseconds(g_transport_timeout_ms.load()); }

std::string clean_result(std::string_view result) {
    // The <return> tags are stripped and &lt; and &gt; are turned back into angle brackets,
    // ignoring case, before unpack sees the text.
    std::string r = replace_ignoring_case(result, "<return>", "");
    r = replace_ignoring_case(r, "</return>", "");
    r = replace_ignoring_case(r, "&lt;", "<");
    return replace_ignoring_case(r, "&gt;", ">");
}

std::string make_serial(const platform::LocalTime& t, int number) { return format_hhnnsszz(t) + pad(number, 4); }

std::string new_serial(platform::LocalTime& start) {
    const platform::LocalTime now = platform::local_now();
    // A new generator is seeded from the clock on each call; the number from 0 to 999 is padded to
    // four places after the time text.
    std::mt19937 rng(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    const std::string serial = make_serial(now, std::uniform_int_distribution<int>(0, 999)(rng));
    // start is taken after the serial is made and becomes the journal entry's time.
    start = platform::local_now();
    return serial;
}

std::string exchange_with_current_timeout(std::string_view center_address, std::string_view hid,
                                          std::string_view biztype, std::string_view caller_ip,
                                          std::string_view document, std::string_view client_information) {
    // An empty configured address falls back to default_center_address().
    const std::string address = center_address.empty() ? default_center_address() : std::string(center_address);
    try {
        const SbizArguments arguments{std::string(hid), std::string(biztype), std::string(caller_ip), pack(document),
                                      std::string(client_information)};
        const std::string result = call_sbiz(address, arguments, transport_timeout());
        return unpack(clean_result(result));
    } catch (const std::exception& e) {
        // Only std::exception is caught here, and each one also calls forget_service_description
        // for the address.
        forget_service_description(address);
        return center_error_document(biztype, -1, map_error_message(e.what()));
    }
}

std::string exchange(std::string_view center_address, std::string_view hid, std::string_view biztype,
                     std::string_view caller_ip, std::string_view document,
                     std::string_view client_information) {
    // The timeout is set on every exchange, so a long transaction does not leave the long value
    // behind for the next short one.
    set_transport_timeout(timeout_for(biztype));
    return exchange_with_current_timeout(center_address, hid, biztype, caller_ip, document, client_information);
}

void call_center(const Configuration& settings, std::string_view hid, std::string_view biztype,
                 std::string_view caller_ip, std::string_view document, std::string_view client_information,
                 std::string& out) {
    platform::LocalTime start;
    const std::string serial = new_serial(start);
    journal::Entry entry{serial,      "0", std::string(hid), std::string(caller_ip), std::string(biztype),
                         std::string(document), start};
    try {
        // The request block is written before anything else; if writing fails, the center is not
        // contacted and out holds the error.
        journal::write_block(settings, entry);
    } catch (const std::exception& e) {
        out = center_error_document(biztype, -1, journal::error_prefix() + e.what());
        return;
    }
    // Parameters are checked only after journaling, so rejected requests still appear in the
    // journal with direction "0".
    if (const auto failure = check_parameters(hid, biztype, caller_ip)) {
        out = center_error_document(biztype, -1, journal::error_prefix() + *failure);
        return;
    }
    out = exchange(settings.center_address, hid, biztype, caller_ip, document, client_information);
    // The same entry, serial and start time are reused for the answer block, marked with direction
    // "1" and carrying the answer as its document.
    entry.direction = "1";
    entry.document = out;
    // The center has carried out the transaction: its answer (a registration's
    // serial, a settlement) goes back to the HIS whatever becomes of the answer
    // block, whose loss is reported where support looks.
    journal::write_block_quietly(settings, entry);
}

}  // namespace vorla::center
