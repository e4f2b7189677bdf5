/*
 * Handles the J2 and J11 query requests. Each handler reads its indata into a bean and obtains a
 * card record: J2 through the card dialog and reader, J11 by resolving the electronic card code
 * given in V1. It then asks send_i1 to put an I1 request back through the dispatcher. Any failing
 * step turns into the J2 failure answer from j2_failure, carrying the card's error text or the I1
 * answer's code and text. For J2, a successful I1 answer also passes the settlement choices dialog
 * and may get DKLX inserted; J11 sets DKXXBZ "99" and returns the center's answer untouched. Every
 * outside effect goes through a QueryServices value.
 */
#include "query/insured_query.h"

#include <array>
#include <exception>

#include "cards/card_dialog.h"
#include "cards/evoucher.h"
#include "center/client_info.h"
#include "common/text.h"
#include "dialogs/dialog_host.h"
#include "journal/log4me.h"
#include "messages/envelope.h"
#include "messages/serializer.h"
#include "platform/platform.h"
#include "dialogs/settlement_choices.h"

namespace vorla::query {
namespace {

// The local address; a host whose address cannot be determined has none.
std::string local_address_or_none() {
    // Any std::exception from the lookup is swallowed, so the I1 request is sent with an empty ip
    // instead of failing the query.
    try {
        return center::local_address();
    } catch (const std::exception&) {
        return {};
    }
}

// Runs a card step; an error that escapes it fails the record with its text.
template <class F>
void card_step(cards::TCardOut& card, F&& step) {
    // The step sets ResultCode itself; only a thrown error becomes -1. Callers treat anything but
    // 1 as failure, so a throw also stops the later steps.
    try {
        step();
    } catch (const std::exception& e) {
        card.ResultCode = -1;
        card.ErrorText = e.what();
    }
}

// The failure answer takes the I1 answer's code and text. An answer without a
// code (the center sent nothing readable) keeps "-1": a failure answer always
// says that it is one.
void take_failure(TJ2OutBean& failure, const TI1OutBean& answer) {
    if (!answer.HEAD.ErrCode.empty()) failure.HEAD.ErrCode = answer.HEAD.ErrCode;
    // ErrDetail is copied even when empty, unlike ErrCode.
    failure.HEAD.ErrDetail = answer.HEAD.ErrDetail;
}

// Removes every occurrence of `what`; nothing is put in its place. The search resumes after each
// match, so matches never overlap: three blanks with "  " leave one blank.
std::string replace_all(std::string text, std::string_view what) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(what, pos)) != std::string::npos; pos = hit + what.size())
        out.append(text, pos, hit - pos);
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

// "A01|x" is kept as given; "A01" or an empty hid becomes the institution key.
std::string normalize_institution(std::string_view institution_key, std::string_view hid) {
    if (gbk_find_char(hid, '|') != std::string_view::npos) return std::string(hid);
    return std::string(institution_key);
}

QueryServices default_query_services(const CallContext& context) {
    QueryServices s;
    // The lambdas capture `context` by reference, so the returned services are usable only while
    // the context lives.
    s.choose_card_and_read = [&context](std::string_view hid, bool pin, cards::TCardOut& record) {
        cards::ChooseCardAndRead(context, hid, pin, record);
    };
    s.resolve_ecard_code = [&context](cards::TCardOut& record) { cards::ResolveECardCode(context.config, record); };
    s.local_address = &local_address_or_none;
    s.dispatch = context.dispatch;
    s.institution_key = context.config.institution_key;
    ui::DialogHost* dialogs = &context.dialogs;
    // The lambda keeps the dialog host's address, which has the same lifetime rule as `context`.
    s.choices_step = [dialogs](std::string_view answer) { return choices_step(*dialogs, answer); };
    return s;
}

TI1InBean build_i1_request(const TJ2InBean& j2, const cards::TCardOut& card) {
    TI1InBean i1;
    // The whole outer head is copied, including a VER the caller has already set to kQueryVersion;
    // only APP is then overridden.
    i1.HEAD = j2.HEAD;
    i1.HEAD.APP = "I1";
    const TJ2InHead& in = j2.MSG.HEAD;
    TI1InHead& h = i1.MSG.HEAD;
    h.YLJGDM = in.YLJGDM;
    h.DKLX = card.CardType;
    h.SBKID = card.CardId;
    h.SBKH = card.CardNo;
    h.FKRQ = card.IssueDate;
    h.SFZH = card.IdNumber;
    h.RYXM = card.PersonName;
    h.JYRQ = in.JYRQ;
    h.MZZYBZ = in.MZZYBZ;
    h.ZXBXBZ = in.ZXBXBZ;
    h.ZHCXBZ = in.ZHCXBZ;
    if (card.CardType == cards::kCardTypeEVoucher) h.PRV2 = card.ResetInfo;
    return i1;
}

void send_i1(std::string_view hid, const TJ2InBean& j2, const cards::TCardOut& card, std::string& out,
             const QueryServices& services) {
    const std::string text =
        InvokeRequest::make_text(hid, "I1", services.local_address(), write_bean(build_i1_request(j2, card)));
    // Parsing the made text back gives the dispatcher the same InvokeRequest form it gets from
    // outside.
    const std::optional<InvokeRequest> request = InvokeRequest::parse(text);
    if (!request) {
        // make_text always gives a readable request; should it not, the query fails.
        out = error_document("I1", -1, "invalid I1 invoke request");
        return;
    }
    std::string answer;
    services.dispatch(*request, answer);
    // `out` holds the center's answer from here on, so it is still there when choices_step throws.
    out = answer;
    // DKXXBZ "99", set by run_j11, returns the raw answer without even reading it.
    if (j2.MSG.HEAD.DKXXBZ == "99") return;
    TI1OutBean result;
    read_bean(out, result);
    // Only an ErrCode of exactly "0" reaches the dialog.
    if (result.HEAD.ErrCode == "0") out = services.choices_step(out);
}

std::string choices_step(ui::DialogHost& dialogs, std::string_view i1_answer) {
    TF_display form(i1_answer);
    const ui::DialogOutcome outcome = dialogs.settlement(form);
    switch (outcome.closed) {
        case ui::DialogClose::Ok:
            return form.ok_answer();
        case ui::DialogClose::Cancel:
            return form.cancel_answer();
        case ui::DialogClose::Unavailable:
            break;
    }
    // Reached for Unavailable and for any close value the switch does not name. The reason is
    // logged and also carried in the answer.
    const std::string detail = gbk("无法显示结算选择窗口:") + outcome.error;
    log4me::try_stamped_error(detail);
    return form.unavailable_answer(detail);
}

bool is_dklx_caller(std::string_view from) {
    // Exact byte comparison: "other" or "OTHER " does not match.
    static constexpr std::array<std::string_view, 5> kTags = {"CORVANT", "MERIXA", "TALVIK", "OTHER", "SENTRA"};
    for (std::string_view tag : kTags)
        if (from == tag) return true;
    return false;
}

std::string insert_dklx(std::string_view from, std::string_view answer, std::string_view card_type) {
    if (!is_dklx_caller(from)) return std::string(answer);
    // Blanks and line feeds are single bytes that never belong to a GBK character.
    std::string text(trim(answer));
    std::erase(text, '\n');
    // Six-blank runs go first, then pairs. A run of 9 blanks becomes 3, then 1; a run of 8 becomes
    // 2, then 0.
    text = replace_all(std::move(text), "      ");
    text = replace_all(std::move(text), "  ");
    constexpr std::string_view kMarker = "<MSG><HEAD>";
    const std::size_t p = text.find(kMarker);
    // The original answer is returned, not the squeezed text.
    if (p == std::string::npos) return std::string(answer);
    const std::size_t end = p + kMarker.size();
    // For card type "5", "<MSG><HEAD><X>" becomes "<MSG><HEAD><DKLX>5</DKLX><X>".
    return text.substr(0, end) + "<DKLX>" + std::string(card_type) + "</DKLX>" + text.substr(end);
}

TJ2OutBean j2_failure(const TJ2InBean& j2) {
    TJ2OutBean out;
    out.HEAD.VER = std::string(kQueryVersion);
    out.HEAD.APP = j2.HEAD.APP;
    out.HEAD.WorkDate = j2.HEAD.WorkDate;
    out.HEAD.Reserve = j2.HEAD.Reserve;
    out.HEAD.ErrCode = "-1";
    out.HEAD.ErrDetail = j2.HEAD.ErrDetail;
    return out;
}

void run_j2(const InvokeRequest& request, std::string& out, const QueryServices& services) {
    const std::string hid = normalize_institution(services.institution_key, request.param("hid"));
    TJ2InBean j2;
    read_bean(request.param("indata"), j2);
    // Forced after reading, so the I1 request and the failure answer carry kQueryVersion whatever
    // the caller sent.
    j2.HEAD.VER = std::string(kQueryVersion);
    // Built before any work, so every failure below keeps the request's APP, WorkDate and Reserve.
    TJ2OutBean failure = j2_failure(j2);
    const bool pin = j2.MSG.HEAD.PWD == "1";
    const std::string from = j2.MSG.HEAD.FROM;

    cards::TCardOut card;
    // The card step gets the request's YLJGDM, not the normalized hid.
    card_step(card, [&] { services.choose_card_and_read(j2.MSG.HEAD.YLJGDM, pin, card); });
    // The code is resolved only after a successful read of an ECard.
    if (card.ResultCode == 1 && card.CardType == cards::kCardTypeECard)
        card_step(card, [&] { services.resolve_ecard_code(card); });
    if (card.ResultCode != 1) {
        failure.HEAD.ErrDetail = card.ErrorText;
        out = write_bean(failure);
        return;
    }

    send_i1(hid, j2, card, out, services);
    TI1OutBean answer;
    // `out` may already be the dialog's result: Cancel gives ErrCode "1", so J2 answers a failure
    // with "1" and the dialog's text.
    read_bean(out, answer);
    if (answer.HEAD.ErrCode != "0") {
        take_failure(failure, answer);
        out = write_bean(failure);
        return;
    }
    // The card type goes only into a successful answer.
    out = insert_dklx(from, out, card.CardType);
}

void run_j11(const InvokeRequest& request, std::string& out, const QueryServices& services) {
    const std::string hid = normalize_institution(services.institution_key, request.param("hid"));
    TJ11InBean j11;
    read_bean(request.param("indata"), j11);
    const TJ11InHead& in = j11.MSG.HEAD;
    // Any BIZ other than "BIZ001" yields an empty answer.
    if (in.BIZ != "BIZ001") {
        out.clear();
        return;
    }

    // A blank J2 request: the failure answer gets empty APP, WorkDate and Reserve.
    TJ2InBean j2;
    j2.HEAD.VER = std::string(kQueryVersion);
    TJ2OutBean failure = j2_failure(j2);

    cards::TCardOut card;
    // The record is made by hand, and resolve_ecard_code fills the card fields from IdNumber.
    card.CardType = std::string(cards::kCardTypeECard);
    card.IdNumber = in.V1;
    // With an empty V3, the date is today's local date as yyyymmdd followed by "000000".
    const std::string jyrq = in.V3.empty() ? format_yyyymmdd(platform::local_now()) + "000000" : in.V3;
    card_step(card, [&] { services.resolve_ecard_code(card); });
    if (card.ResultCode != 1) {
        failure.HEAD.ErrDetail = card.ErrorText;
        out = write_bean(failure);
        return;
    }

    TJ2InHead& h = j2.MSG.HEAD;
    h.YLJGDM = in.YLJGDM;
    h.JYRQ = jyrq;
    h.MZZYBZ = in.V2;
    // Fixed flags; the "99" below makes send_i1 skip the dialog.
    h.ZXBXBZ = "0";
    h.ZHCXBZ = "1";
    h.DKXXBZ = "99";
    send_i1(hid, j2, card, out, services);
    TI1OutBean answer;
    read_bean(out, answer);
    if (answer.HEAD.ErrCode == "0") return;  // the center's answer as received
    take_failure(failure, answer);
    out = write_bean(failure);
}

void handle_j2(const CallContext& context, const InvokeRequest& request, std::string& out) {
    // The services are built again for each call.
    run_j2(request, out, default_query_services(context));
}

void handle_j11(const CallContext& context, const InvokeRequest& request, std::string& out) {
    run_j11(request, out, default_query_services(context));
}

}  // namespace vorla::query
