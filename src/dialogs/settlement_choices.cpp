/*
 * Implements the settlement choices form as plain state. The constructor parses the I1 answer,
 * copies the head fields and turns each DETAIL row into an insurance-type record: the first seven
 * go to Q_xz, the rest to rows_beyond_. Choosing a type through FormShow or select_insurance_type
 * runs Radio_xzClick. That call loads Q_data and rebuilds the category, disease and information
 * lists from its YLLB, JBMC and YBXX texts, and category and disease clicks then narrow those
 * lists. The three answer methods each serialize a modified copy of the parsed answer, leaving
 * answer_ itself unchanged.
 */
#include "dialogs/settlement_choices.h"

#include <charconv>

#include "common/text.h"
#include "messages/serializer.h"
#include "dialogs/code_name.h"

// The deployment region's name, shown before "社会保障卡信息" in the caption of
// the settlement choices dialog (UTF-8; a build for a region sets its own with
// -DVORLA_REGION_NAME="...").
#ifndef VORLA_REGION_NAME
#define VORLA_REGION_NAME ""
#endif

namespace vorla::query {

std::string employee_insurance() {
    // Built once on first call; each call returns a copy.
    static const std::string s = gbk("310^职工基本医疗保险");
    return s;
}
std::string resident_insurance() {
    static const std::string s = gbk("390^城乡居民基本医疗保险");
    return s;
}
std::string major_outpatient() {
    static const std::string s = gbk("14^门诊大病");
    return s;
}
// Searched as one plain text by several_diseases_allowed, not split at the comma.
std::string_view single_disease_institutions() { return "2640200,2640221"; }

namespace {

bool all_digits(std::string_view s) {
    // Empty counts as not digits, so a missing date part makes the whole date invalid.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// yyyymmdd from characters 1-4, 5-6 and 7-8; nullopt when that is no date.
std::optional<DateValue> parse_yyyymmdd(std::string_view text) {
    const auto part = [text](std::size_t pos, std::size_t n) {
        // A part starting past the end is empty and rejected; a part cut short is kept short, so
        // "2024011" gives day "1", and characters after the eighth are ignored.
        return pos < text.size() ? text.substr(pos, n) : std::string_view();
    };
    const std::string_view y = part(0, 4), m = part(4, 2), d = part(6, 2);
    if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return std::nullopt;
    int year = 0, month = 0, day = 0;
    std::from_chars(y.data(), y.data() + y.size(), year);
    std::from_chars(m.data(), m.data() + m.size(), month);
    std::from_chars(d.data(), d.data() + d.size(), day);
    // Whether the numbers form a real date, such as rejecting month 13, is left to
    // try_encode_date.
    return try_encode_date(year, month, day);
}

// A decimal text; anything that is not a number counts as 0.
double parse_decimal(std::string_view text) {
    text = trim(text);
    // from_chars rejects a leading '+', so it is removed first: "+12.5" gives 12.5.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be consumed, so "12.5x" or "1,000" give 0.
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return v;
}

// One DETAIL row as a table row. A CBRQ that is not a date throws when
// `strict`, and is left empty otherwise.
InsuranceTypeRecord to_record(const TI1OutDetail& row, bool strict) {
    InsuranceTypeRecord r;
    r.JBJGDM = row.JBJGDM;
    r.XZDM = row.XZDM;
    if (!row.CBRQ.empty()) {
        // When not strict, an unparsable CBRQ leaves the date empty, the same as an empty CBRQ.
        r.CBRQ = parse_yyyymmdd(row.CBRQ);
        if (!r.CBRQ && strict) throw SettlementDataError("'" + row.CBRQ + "' is not a valid date (CBRQ)");
    }
    r.CBZT = row.CBZT;
    r.DWDM = row.DWDM;
    r.DWMC = row.DWMC;
    r.KHYH = row.KHYH;
    r.YHZH = row.YHZH;
    r.GRZHYE = parse_decimal(row.GRZHYE);
    r.DYLB = row.DYLB;
    r.YBSF = row.YBSF;
    r.JYXK = row.JYXK;
    r.WXYY = row.WXYY;
    r.JSJGDM = row.JSJGDM;
    r.YLLB = row.YLLB;
    r.JBMC = row.JBMC;
    r.YBXX = row.YBXX;
    return r;
}

// Q_JBMC from a JBMC text: "category|code^name" entries separated by "$".
std::vector<DiseaseRecord> disease_table_of(std::string_view jbmc) {
    std::vector<DiseaseRecord> out;
    for (std::string_view entry : split_items(jbmc, '$')) {
        const std::size_t bar = find_char(entry, '|');
        // Entry "14|J01^Name" gives DYBM "14", JBBM "J01", JBMC "Name".
        if (bar == std::string_view::npos) continue;  // no category: never listed
        const std::string_view rest = entry.substr(bar + 1);
        const std::size_t caret = find_char(rest, '^');
        DiseaseRecord r;
        r.DYBM = std::string(entry.substr(0, bar));
        if (caret == std::string_view::npos) {
            // Without "^" the disease code stays empty and the whole rest is the name, neither cut
            // nor trimmed.
            r.JBMC = std::string(rest);
        } else {
            r.JBBM = std::string(rest.substr(0, caret));
            // The name is cut to 200 bytes before trimming.
            r.JBMC = std::string(trim(prefix_bytes(rest.substr(caret + 1), 200)));
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Q_ybxx from the list part of YBXX: "category|text" entries separated by "$".
std::vector<InformationRecord> information_table_of(std::string_view list) {
    std::vector<InformationRecord> out;
    for (std::string_view entry : split_items(list, '$')) {
        const std::size_t bar = find_char(entry, '|');
        if (bar == std::string_view::npos) continue;
        // Split at the first "|", so the text may itself contain "|".
        out.push_back({std::string(entry.substr(0, bar)), std::string(entry.substr(bar + 1))});
    }
    return out;
}

// CSRQ shown as yyyy-mm-dd from its characters 1-4, 5-6 and 7-8.
std::string birth_date_text(std::string_view csrq) {
    // An empty CSRQ shows nothing rather than "--".
    if (csrq.empty()) return {};
    const auto part = [csrq](std::size_t pos, std::size_t n) {
        return pos < csrq.size() ? std::string(csrq.substr(pos, n)) : std::string();
    };
    // Parts missing from a short CSRQ come out empty: "1985" gives "1985--".
    return part(0, 4) + "-" + part(4, 2) + "-" + part(6, 2);
}

}  // namespace

TF_display::TF_display(std::string_view i1_answer) {
    read_bean(i1_answer, answer_);
    caption_ = gbk(VORLA_REGION_NAME) + gbk("社会保障卡信息");

    const TI1OutHead& h = answer_.MSG.HEAD;
    E_shbzh = h.SHBZH;
    E_SBKH = h.SBKH;
    E_sfzh = h.SFZH;
    E_RYZW = h.RYZW;
    E_ryxm = h.RYXM;
    E_ryxb = h.RYXB;
    E_csrq = birth_date_text(h.CSRQ);
    E_ICKZT = h.ICKZT;
    E_yhmc = h.YHDM;
    E_yhkh = h.YHKH;
    E_result = answer_.HEAD.ErrCode;

    const auto& rows = answer_.MSG.DETAIL;
    // Every row gets a radio item; only the first seven are parsed strictly, so a bad CBRQ there
    // throws from the constructor while later ones are blanked.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        radio_items_.push_back(rows[i].XZDM);
        if (i < kTypeTables)
            Q_xz[i] = to_record(rows[i], true);
        else
            rows_beyond_.push_back(to_record(rows[i], false));
    }
}

void TF_display::FormShow() {
    try {
        int pick = -1;
        // No break: the last matching item wins.
        for (std::size_t i = 0; i < radio_items_.size(); ++i)
            if (radio_items_[i] == employee_insurance()) pick = static_cast<int>(i);
        if (pick < 0)
            for (std::size_t i = 0; i < radio_items_.size(); ++i)
                if (radio_items_[i] == resident_insurance()) pick = static_cast<int>(i);
        if (pick < 0 && !radio_items_.empty()) pick = 0;
        // radio_index_ starts at -1, so any pick runs Radio_xzClick.
        if (pick >= 0) select_insurance_type(pick);
    } catch (const std::exception&) {
        // The form opens without a selection.
    }
}

void TF_display::select_insurance_type(int index) {
    // Re-selecting the current type does nothing, so the cashier's category and disease marks are
    // not reset.
    if (index < 0 || index >= static_cast<int>(radio_items_.size()) || index == radio_index_) return;
    radio_index_ = index;
    Radio_xzClick();
}

void TF_display::Radio_xzClick() {
    const int i = radio_index_;
    ck_yllb_.clear();
    // Indices 0 to 6 read their table; higher ones read rows_beyond_ at index minus 7, so radio
    // index 9 reads rows_beyond_[2].
    if (i >= 0 && i < kTypeTables)
        Q_data = Q_xz[static_cast<std::size_t>(i)];
    else if (i >= kTypeTables && static_cast<std::size_t>(i - kTypeTables) < rows_beyond_.size())
        Q_data = rows_beyond_[static_cast<std::size_t>(i - kTypeTables)];
    const InsuranceTypeRecord none;
    // Without a current row every list below comes out empty.
    const InsuranceTypeRecord& row = Q_data ? *Q_data : none;

    for (std::string_view item : split_items(row.YLLB, '$')) ck_yllb_.push_back({std::string(item), false});

    ck_jbmc_.clear();
    lv_ybxx_.clear();
    Q_JBMC = disease_table_of(row.JBMC);

    M_fjxx.clear();
    Q_ybxx.clear();
    if (!row.YBXX.empty()) {
        // "-" is a single-byte character that is never part of a GBK character.
        const std::string_view ybxx = row.YBXX;
        // "note-99|a$14|b-rest" gives memo "note" and list "99|a$14|b", with "rest" ignored;
        // without a dash the whole text is the memo and Q_ybxx stays empty.
        const std::size_t dash = ybxx.find('-');
        M_fjxx = std::string(ybxx.substr(0, dash));
        if (dash != std::string_view::npos) {
            std::string_view list = ybxx.substr(dash + 1);
            list = list.substr(0, list.find('-'));
            Q_ybxx = information_table_of(list);
        }
    }

    // The default category: the last "14^门诊大病", else the first.
    if (!ck_yllb_.empty()) {
        // Defaults to index 0; a later loop match overrides it, so the last matching item wins.
        std::size_t d = 0;
        for (std::size_t k = 0; k < ck_yllb_.size(); ++k)
            if (ck_yllb_[k].text == major_outpatient()) d = k;
        ck_yllb_[d].checked = true;
        fill_for_category(code_of(ck_yllb_[d].text));
    }
    // Repeats the pre-selection fill_for_category just made; with no categories the disease list
    // is empty and this returns at once.
    preselect_diseases();
    // Set by every type change and never cleared by the logic.
    focus_ok_ = true;
}

void TF_display::click_category(int index) {
    if (index < 0 || index >= static_cast<int>(ck_yllb_.size())) return;
    // Toggled before the handler runs, as a real check box does before its click event.
    ck_yllb_[static_cast<std::size_t>(index)].checked = !ck_yllb_[static_cast<std::size_t>(index)].checked;
    ck_yllbClickCheck(index);
}

void TF_display::ck_yllbClickCheck(int index) {
    if (index < 0 || index >= static_cast<int>(ck_yllb_.size())) return;
    // Leaves at most one category checked. Unchecking the only checked one still refills the lists
    // for its code, and with nothing checked only the first disease is pre-selected.
    for (std::size_t k = 0; k < ck_yllb_.size(); ++k)
        if (static_cast<int>(k) != index) ck_yllb_[k].checked = false;
    const std::string code(code_of(ck_yllb_[static_cast<std::size_t>(index)].text));
    fill_for_category(code);
}

void TF_display::click_disease(int index) {
    if (index < 0 || index >= static_cast<int>(ck_jbmc_.size())) return;
    ck_jbmc_[static_cast<std::size_t>(index)].checked = !ck_jbmc_[static_cast<std::size_t>(index)].checked;
    Ck_jbmcClickCheck(index);
}

void TF_display::Ck_jbmcClickCheck(int index) {
    if (index < 0 || index >= static_cast<int>(ck_jbmc_.size())) return;
    // When several diseases are allowed, the clicked mark stays exactly as toggled.
    if (several_diseases_allowed()) return;
    for (std::size_t k = 0; k < ck_jbmc_.size(); ++k)
        if (static_cast<int>(k) != index) ck_jbmc_[k].checked = false;
}

void TF_display::fill_for_category(std::string_view code) {
    ck_jbmc_.clear();
    for (const DiseaseRecord& r : Q_JBMC)
        if (r.DYBM == code) ck_jbmc_.push_back({r.JBBM + "^" + r.JBMC, false});
    preselect_diseases();
    lv_ybxx_.clear();
    for (const InformationRecord& r : Q_ybxx)
        if (r.dybm == "99" || r.dybm == code) lv_ybxx_.push_back(r.ybxx);
}

std::string TF_display::checked_category() const {
    std::string k;
    // The last checked item wins; empty when none is checked.
    for (const CheckItem& item : ck_yllb_)
        if (item.checked) k = item.text;
    return k;
}

bool TF_display::several_diseases_allowed() const {
    if (checked_category() != major_outpatient()) return false;
    // With no current row, or a JSJGDM whose code part is empty, several diseases are allowed; a
    // code found in the institution list allows only one.
    const std::string_view g = Q_data ? code_of(Q_data->JSJGDM) : std::string_view();
    // An empty code never occurs in the list.
    return g.empty() || single_disease_institutions().find(g) == std::string_view::npos;
}

void TF_display::preselect_diseases() {
    if (ck_jbmc_.empty()) return;
    if (several_diseases_allowed()) {
        // Several allowed: every disease is checked. Otherwise only the first is checked, and
        // other marks are left as they are.
        for (CheckItem& item : ck_jbmc_) item.checked = true;
    } else {
        ck_jbmc_.front().checked = true;
    }
}

std::string TF_display::ok_answer() const {
    if (radio_index_ < 0 || radio_index_ >= static_cast<int>(radio_items_.size()))
        throw NothingSelectedError("no insurance type is selected");
    const std::string& selected = radio_items_[static_cast<std::size_t>(radio_index_)];

    std::string yllb, code;
    for (const CheckItem& item : ck_yllb_) {
        // The last checked category wins. With none checked, yllb and code stay empty and each
        // disease is written as "|code^name".
        if (!item.checked) continue;
        yllb = item.text;
        code = std::string(code_of(item.text));
    }
    std::string jbmc;
    for (const CheckItem& item : ck_jbmc_) {
        if (!item.checked) continue;
        if (!jbmc.empty()) jbmc += '$';
        // Rebuilds the input JBMC format: checked items "J01^A" and "J02^B" under code "14" give
        // "14|J01^A$14|J02^B".
        jbmc += code + "|" + item.text;
    }

    TI1OutBean out = answer_;
    auto& rows = out.MSG.DETAIL;
    // Walks backwards so each erase shifts only rows already visited. Every row whose XZDM equals
    // the selected text is kept and rewritten, duplicates included.
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (rows[i].XZDM != selected) {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            rows[i].YLLB = yllb;
            rows[i].JBMC = jbmc;
        }
    }
    return write_bean(out);
}

std::string TF_display::cancel_answer() const {
    TI1OutBean out = answer_;
    // All rows are kept as received; only the head changes.
    out.HEAD.ErrCode = "1";
    out.HEAD.ErrDetail = gbk("用户放弃");
    return write_bean(out);
}

std::string TF_display::unavailable_answer(std::string_view detail) const {
    TI1OutBean out = answer_;
    out.HEAD.ErrCode = "-1";
    out.HEAD.ErrDetail = std::string(detail);
    return write_bean(out);
}

std::vector<LabelledText> TF_display::basic_fields() const {
    // The balance comes from the current row and is empty when there is none.
    return {
        {gbk("社会保障号"), E_shbzh},   {gbk("社保卡卡号"), E_SBKH},   {gbk("身份证号"), E_sfzh},
        {gbk("行政职务"), E_RYZW},     {gbk("人员姓名"), E_ryxm},     {gbk("性别"), E_ryxb},
        {gbk("出生日期"), E_csrq},     {gbk("卡状态"), E_ICKZT},      {gbk("金融账户银行"), E_yhmc},
        {gbk("银行卡号"), E_yhkh},     {gbk("处理结果"), E_result},
        {gbk("银行余额"), Q_data ? decimal_text(Q_data->GRZHYE) : std::string()},
    };
}

std::vector<LabelledText> TF_display::treatment_fields() const {
    const InsuranceTypeRecord none;
    // Without a current row every field is empty.
    const InsuranceTypeRecord& r = Q_data ? *Q_data : none;
    return {
        {gbk("经办机构"), r.JBJGDM},
        {gbk("单位名称"), r.DWMC},
        {gbk("医保开户银行"), r.KHYH},
        {gbk("1就医许可"), r.JYXK},
        {gbk("结算机构"), r.JSJGDM},
        {gbk("单位编码"), r.DWDM},
        {gbk("医保银行账号"), r.YHZH},
        {gbk("无效原因"), r.WXYY},
        {gbk("参保日期"), r.CBRQ ? format_short_date(*r.CBRQ) : std::string()},
        {gbk("险种状态"), r.CBZT},
        {gbk("人员身份"), r.YBSF},
        {gbk("人员待遇"), r.DYLB},
    };
}

}  // namespace vorla::query
