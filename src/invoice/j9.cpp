/*
 * Answers a J9 request by fetching a settled record from the invoice service and printing or
 * previewing it as an invoice. handle_j9 reads the input bean and echoes its head into an answer
 * with ErrCode "-1", then calls fetch_and_fill. That function posts a hand-built JSON query to the
 * execute address, parses the GBK reply and fills the outpatient or inpatient template. Failure
 * text travels back through the `failure` out-parameter into ErrDetail. ErrCode becomes "0" only
 * after a report is filled, and it returns to "-1" if presenting that report throws.
 */
#include "invoice/j9.h"

#include <new>

#include "center/soap.h"
#include "common/json.h"
#include "common/text.h"
#include "http/operations.h"
#include "invoice/filling.h"
#include "invoice/present.h"
#include "invoice/record.h"
#include "journal/log4me.h"
#include "messages/serializer.h"
#include "platform/platform.h"

namespace vorla::invoice {
namespace {

// The failure text of an answer whose result_code is not "100".
std::string service_failure(const json::Value& answer) {
    // The exception's own text wins; an object with no text of its own falls back to its "message"
    // member, even when that is empty.
    const json::Value* exception = answer.member("result_exception");
    if (exception) {
        std::string text = value_text(exception);
        if (!text.empty()) return text;
        if (exception->kind == json::Value::Kind::Object)
            if (const json::Value* message = exception->member("message")) return value_text(message);
    }
    // Reached with no result_exception, or with one that yields no text and has no "message"
    // member.
    return value_text(answer.member("result_data"));
}

}  // namespace

std::string invoice_service_address(std::string_view center_address) {
    return center::center_web_base(center_address) + std::string(kExecuteAction);
}

std::string invoice_query_body(std::string_view akb020, std::string_view akc190, std::string_view akc191,
                               std::string_view bka135, std::string_view ver) {
    // Parameters are written in a fixed order, with paramIndex 0 to 4 following the argument
    // order. Each value goes through json_escaped, so a value such as a"b becomes a\"b and cannot
    // close its string early.
    std::string body =
        R"({"serviceName": "com.tembro.frontendsettle.service.medical.fpdy.InvoiceInfoService", )"
        R"("methodName": "queryInvoiceInfoByAkc190", "params": [ )";
    body += R"({"paramName": "akb020", "paramType": "String", "paramIndex": "0", "paramValue":")";
    body += json_escaped(akb020);
    body += R"("},{"paramName": "akc190", "paramType": "String", "paramIndex": "1", "paramValue":")";
    body += json_escaped(akc190);
    body += R"("},{"paramName": "akc191", "paramType": "String", "paramIndex": "2", "paramValue":")";
    body += json_escaped(akc191);
    body += R"("},{"paramName": "bka135", "paramType": "String", "paramIndex": "3", "paramValue":")";
    body += json_escaped(bka135);
    body += R"("},{"paramName": "ver", "paramType": "String", "paramIndex": "4", "paramValue":")";
    body += json_escaped(ver);
    // Closes the last parameter object, the params array and the outer object.
    body += R"("} ] })";
    return body;
}

bool fetch_and_fill(const Configuration& settings, const TJ9InBean& request, report::Report& report,
                    std::string& failure) {
    // Cleared first, so the returns that set no text (the non-JSON, missing-record and non-object
    // cases) leave `failure` empty, as the header promises.
    failure.clear();
    const TJ9InHead& in = request.MSG.HEAD;
    // Head fields map to query parameters as YLJGDM→akb020, YBLSH→akc190, YYLSH→akc191 and
    // TFBZ→bka135; ver keeps its default.
    const http::Result query = http::form_post(invoice_service_address(settings.center_address),
                                               invoice_query_body(in.YLJGDM, in.YBLSH, in.YYLSH, in.TFBZ));
    if (!query.ok) {
        // A transport failure reports the result text with every occurrence of a fixed GBK prefix
        // removed.
        failure = remove_all(query.text, gbk("卡鉴权系统错误:"), true);
        return false;
    }

    // The reply is GBK and is converted to UTF-8 before lenient parsing. Unparsable text and a
    // non-object value are handled alike.
    const auto answer = json::parse_lenient(platform::gbk_to_utf8(query.text));
    if (!answer || answer->kind != json::Value::Kind::Object) {
        // Not an answer of the service: a failure of this invoice, never a
        // transaction to hand to the center.
        log4me::try_stamped_error(gbk("发票服务应答不是JSON对象: ") + first_chars(query.text, 200));
        return false;
    }
    // Any code other than "100" is a service failure, including a missing result_code.
    if (value_text(answer->member("result_code")) != "100") {
        failure = service_failure(*answer);
        return false;
    }
    const json::Value* record = answer->member("result_data");
    if (!record) return false;
    // A present result_data with empty text gets a fixed GBK message instead of an empty failure.
    if (value_text(record).empty()) {
        failure = gbk("未检索到结算信息！");
        return false;
    }
    if (record->kind != json::Value::Kind::Object) return false;
    // Only aae601 exactly "0" selects outpatient; any other value, or none, selects inpatient.
    const bool outpatient = value_text(record->member("aae601")) == "0";
    return outpatient ? fill_outpatient(report, *record, failure) : fill_inpatient(report, *record, failure);
}

void handle_j9(const CallContext& context, const InvokeRequest& request, std::string& out) {
    TJ9InBean in;
    read_bean(request.param("indata"), in);

    TJ9OutBean answer;
    // These head fields are echoed from the request. ErrDetail keeps the request's value only on
    // the success path where presenting does not throw.
    answer.HEAD.VER = in.HEAD.VER;
    answer.HEAD.APP = in.HEAD.APP;
    answer.HEAD.WorkDate = in.HEAD.WorkDate;
    answer.HEAD.Reserve = in.HEAD.Reserve;
    answer.HEAD.ErrDetail = in.HEAD.ErrDetail;
    // Starts as a failure, so the early return below needs to set only ErrDetail.
    answer.HEAD.ErrCode = "-1";

    report::Report report;
    std::string failure;
    if (!fetch_and_fill(context.config, in, report, failure)) {
        answer.HEAD.ErrDetail = failure;
        out = write_bean(answer);
        return;
    }

    // Set before presenting, and the Outcome is ignored. A cancelled print dialog or a closed
    // preview therefore still answers "0".
    answer.HEAD.ErrCode = "0";
    try {
        if (in.MSG.HEAD.DISPLAY == "0")
            print(context.dialogs, report);
        else
            preview(context.dialogs, report);
    } catch (const std::bad_alloc&) {
        // Out-of-memory leaves the handler, and `out` is not written.
        throw;
    } catch (const std::exception& e) {
        // The invoice was not printed: the HIS is told so, and the transaction
        // is not handed on to the center.
        answer.HEAD.ErrCode = "-1";
        // present.h messages are UTF-8; converting them keeps the whole ErrDetail in GBK.
        answer.HEAD.ErrDetail = gbk("发票打印失败:") + platform::utf8_to_gbk(e.what());
        log4me::try_stamped_error(answer.HEAD.ErrDetail);
    }
    out = write_bean(answer);
}

}  // namespace vorla::invoice
