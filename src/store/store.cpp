/*
 * Records medical-insurance messages in a local SQLite file and reads them back. The two record_
 * functions parse a request and its answer with read_bean, check their codes, open a Store, create
 * the needed table on first use and insert the rows. Statement wraps one prepared statement whose
 * values are bound by position as text and read back as text. WriteTransaction brackets the
 * fee-detail inserts and the table creation, so a failure part-way rolls everything back. Dates go
 * in as yyyy-mm-dd text through datetime() and come back through parse_stored_date.
 */
#include "store/store.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.h"
#include "messages/serializer.h"
#include "platform/platform.h"

namespace vorla::interceptor {
namespace {

// Twenty-four columns and twenty-four placeholders; the two dates pass through datetime(), which
// stores them as "yyyy-mm-dd hh:mm:ss". The binding order in insert_registration must match this
// column order.
constexpr std::string_view kInsertRegistration =
    "insert into KC2120170405(YBLSH,YYLSH,SHBZH,SBKH,SFZH,RYXM,MZZYBZ,PRV1,PRV2,PRV3,XZDM,YLLB,RYRQ,RYZDBM,"
    "RYZDMC,KSDM,YSDM,CWHM,BZBM,XBS,LXZYBZ,ZYHM,CZYXM,CZRQ)"
    "Values (?,?,?,?,?,?,?,?,?,?,?,?,datetime(?),?,?,?,?,?,?,?,?,?,?,datetime(?) )";

// Twenty-five placeholders in column order; SFRQ (7th) and CZRQ (20th) go through datetime().
// insert_fee_details binds in exactly this order.
constexpr std::string_view kInsertFeeDetail =
    "insert into KC2220170405(YYLSH,YBLSH,MXLSH,XMBJ,YBXMDM,BBH,SFRQ,FYDJ,FYSL,FYJE,YBZFXD,CYFFBZ,YSDM,KSDM,"
    "CFZXTS,WCFBZ,CGPCH,JZFBZ,CZYXM,CZRQ,TFBZ,OLDMXLSH,PRV1,PRV2,PRV3)"
    "Values (?,?,?,?,?,?,datetime(?),?,?,?,?,?,?,?,?,?,?,?,?,datetime(?),?,?,?,?,?)";

// Column 0 is YBLSH, the key being looked up, so look_up_registration reads only columns 1 to 23.
constexpr std::string_view kSelectRegistration =
    "select YBLSH,YYLSH,SHBZH,SBKH,SFZH,RYXM,MZZYBZ,PRV1,PRV2,PRV3, XZDM,YLLB,RYRQ,RYZDBM,RYZDMC,KSDM,YSDM,CWHM,"
    "BZBM,XBS,LXZYBZ,ZYHM,CZYXM,CZRQ from KC2120170405 where yblsh = ?";

// The column order here is the order list_fee_details fills a FeeDetailRow.
constexpr std::string_view kSelectFeeDetails =
    "select YYLSH,YBLSH,MXLSH,XMBJ,YBXMDM,BBH,SFRQ,FYDJ,FYSL,FYJE,YBZFXD,CYFFBZ,YSDM,KSDM,CFZXTS,WCFBZ,CGPCH,"
    "JZFBZ,CZYXM,CZRQ,TFBZ,OLDMXLSH,PRV1,PRV2,PRV3 from KC2220170405 where yblsh = ?";

// "<SQLite's message> (<its error>) in: <statement>".
StoreError error_of(sqlite3* db, int rc, std::string_view what) {
    // With a connection, its last error message is the more specific text; without one, only the
    // code's generic text is available.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    message += " (";
    message += sqlite3_errstr(rc);
    message += ") in: ";
    message += what;
    return StoreError(message);
}

// One prepared statement; values are bound by position (1-based).
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) : db_(db), sql_(sql) {
        // The length is passed, so the SQL needs no terminating zero.
        const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK) throw error_of(db_, rc, sql_);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the bytes as text; an empty text stays an empty text (never NULL).
    // The bytes must stay as they are until the statement has been stepped.
    void text(int index, std::string_view value) {
        // sqlite3_bind_text takes an int length, so longer values are refused instead of being
        // cut.
        if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
            throw StoreError("value too long in: " + std::string(sql_));
        // A default string_view has a null data pointer, and SQLite binds a null pointer as NULL;
        // the empty literal keeps it an empty text.
        const char* bytes = value.data() ? value.data() : "";
        const int rc = sqlite3_bind_text(stmt_, index, bytes, static_cast<int>(value.size()), SQLITE_STATIC);
        if (rc != SQLITE_OK) throw error_of(db_, rc, sql_);
    }

    // True while there is a row; false when done.
    bool step() {
        // Any other code (busy past the time-out, constraint, I/O) becomes a StoreError naming the
        // statement.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw error_of(db_, rc, sql_);
    }

    // Ready for the next row; every value is bound anew.
    void reset() { sqlite3_reset(stmt_); }

    // A column of the current row as text; NULL gives "".
    std::string column(int index) const {
        // The text must be fetched before its byte count, so that the count is that of the text
        // form.
        const auto* bytes = sqlite3_column_text(stmt_, index);
        const int size = sqlite3_column_bytes(stmt_, index);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)) : std::string();
    }

private:
    sqlite3* db_;
    std::string_view sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs one statement to the end, discarding any rows; errors throw from step.
void run(sqlite3* db, std::string_view sql) {
    Statement statement(db, sql);
    while (statement.step()) {
    }
}

// A write transaction that takes the database's write lock at once (waiting up
// to the busy time-out), so that two processes never both hold a read lock that
// each needs to turn into a write lock. Rolled back unless committed.
class WriteTransaction {
public:
    // Throws if the lock cannot be had within the busy time-out; nothing is then open to roll
    // back.
    explicit WriteTransaction(sqlite3* db) : db_(db) { run(db_, "begin immediate"); }
    ~WriteTransaction() {
        // Runs on exceptions too, e.g. when an insert in insert_fee_details throws, dropping every
        // row already inserted.
        if (open_) sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit() {
        // If commit throws, open_ stays true and the destructor rolls back.
        run(db_, "commit");
        open_ = false;
    }

private:
    sqlite3* db_;
    bool open_ = true;
};

// Only A to Z are folded, as SQLite's built-in lower() does, so GBK bytes compare unchanged on
// both sides.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The table name is one of the store's two constants, never text from outside.
std::string existence_check(std::string_view table) {
    // A row comes back only when the table exists, whatever the case of its stored name.
    return "select [sql] from sqlite_master where [type] = 'table' and lower(name) = '" + lower_ascii(table) + "' ";
}

// A whole number in 32 bits, else 0.
std::int32_t stored_integer(const std::string& text) {
    // from_chars skips no spaces and takes no '+', so " 12", "12a", "" and "99999999999" (out of
    // range) all give 0, while "-7" gives -7.
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    return (ec == std::errc() && end == last && !text.empty()) ? value : 0;
}

DateValue stored_date(const std::string& text) {
    // An unreadable or empty stored date falls back to the current local time.
    if (auto v = parse_stored_date(text)) return *v;
    return from_local_time(platform::local_now());
}

// Reads digits [from, from+max) up to a non-digit; false when there are none.
bool read_number(std::string_view text, size_t& at, size_t max_digits, int& value) {
    // Example: on "2024-05" from 0 with at most 4 digits, value becomes 2024 and at stops on the
    // '-' at 4. A fifth digit is left unread, so a five-digit year then fails at expect.
    size_t n = 0;
    value = 0;
    while (at < text.size() && n < max_digits && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++n;
    }
    return n > 0;
}

// Consumes c only when it is the next character; at stays put otherwise.
bool expect(std::string_view text, size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

std::string store_path() {
    // The file lives in the platform's system directory.
    return platform::system_directory() + platform::path_separator() + std::string(kStoreFileName);
}

std::string number_text(double value) {
    if (!std::isfinite(value)) throw StoreError("the number cannot be stored: " + std::to_string(value));
    char buf[400];  // the largest double in fixed form with five decimals fits
    // Five decimals fixed, e.g. 2.5 gives "2.50000" and 3.0 gives "3.00000".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 5);
    if (ec != std::errc()) throw StoreError("the number cannot be stored: " + std::to_string(value));
    std::string text(buf, end);
    // Trailing zeros, then a bare point, are dropped: "2.50000" becomes "2.5", "3.00000" becomes
    // "3".
    if (const auto point = text.find('.'); point != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A small negative value such as -0.000001 rounds to "-0.00000", which trims to "-0" and is
    // stored as "0".
    if (text == "-0") text = "0";
    return text;
}

std::string date_text_of(DateValue value) {
    // Only the date is written; any time of day in value is dropped, so datetime() stores
    // midnight.
    const DateParts p = decode_date_time(value);
    // yyyy-mm-dd; the parts of a date in range have at most four and two digits.
    char text[10] = {static_cast<char>('0' + p.year / 1000 % 10), static_cast<char>('0' + p.year / 100 % 10),
                     static_cast<char>('0' + p.year / 10 % 10),   static_cast<char>('0' + p.year % 10),
                     '-',
                     static_cast<char>('0' + p.month / 10 % 10),  static_cast<char>('0' + p.month % 10),
                     '-',
                     static_cast<char>('0' + p.day / 10 % 10),    static_cast<char>('0' + p.day % 10)};
    return std::string(text, sizeof text);
}

std::optional<DateValue> parse_stored_date(std::string_view text) {
    size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    // Accepts "yyyy-mm-dd" alone, or followed by " hh:mm", an optional ":ss" and an optional ".f"
    // to ".fff"; fields may have fewer digits than their width, e.g. "2024-5-6".
    if (!read_number(text, at, 4, year) || !expect(text, at, '-') || !read_number(text, at, 2, month) ||
        !expect(text, at, '-') || !read_number(text, at, 2, day))
        return std::nullopt;
    if (at < text.size()) {
        if (!expect(text, at, ' ') || !read_number(text, at, 2, hour) || !expect(text, at, ':') ||
            !read_number(text, at, 2, minute))
            return std::nullopt;
        if (expect(text, at, ':')) {
            if (!read_number(text, at, 2, second)) return std::nullopt;
            if (expect(text, at, '.')) {
                size_t start = at;
                if (!read_number(text, at, 3, millisecond)) return std::nullopt;
                // Fractions are scaled to milliseconds: ".5" reads 5 with one digit and becomes
                // 500, ".05" becomes 50.
                for (size_t n = at - start; n < 3; ++n) millisecond *= 10;
            }
        }
        // Anything left over, such as a fourth fraction digit or a trailing zone, rejects the
        // whole text.
        if (at != text.size()) return std::nullopt;
    }
    // Range checks (month 13, February 30) are left to try_encode_date_time.
    return try_encode_date_time(year, month, day, hour, minute, second, millisecond);
}

Store::Store(const std::string& path) {
    // SQLite takes file names as UTF-8, the path is given in GBK; the file is created when
    // missing.
    const int rc = sqlite3_open_v2(platform::gbk_to_utf8(path).c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even on failure; its message is taken before the handle
        // is closed.
        StoreError error = error_of(db_, rc, "open " + path);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw error;
    }
    // A connection then waits up to this time for another process's lock instead of failing at
    // once with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, static_cast<int>(kBusyTimeout.count()));
}

Store::~Store() {
    if (!db_) return;
    // Autocommit off means a transaction is still open; it is rolled back before closing.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

void Store::execute(std::string_view sql) { run(db_, sql); }

bool Store::has_table(std::string_view table) {
    // Only the two known names are accepted, since existence_check splices the name into the SQL.
    if (table != kRegistrationTable && table != kFeeDetailTable)
        throw std::invalid_argument("not a table of the store: " + std::string(table));
    Statement statement(db_, existence_check(table));
    return statement.step();
}

void Store::ensure_table(std::string_view table) {
    std::string_view create, index;
    if (table == kRegistrationTable) {
        create = kCreateRegistrationTable;
        index = kCreateRegistrationIndex;
    } else if (table == kFeeDetailTable) {
        create = kCreateFeeDetailTable;
        index = kCreateFeeDetailIndex;
    } else {
        throw std::invalid_argument("not a table of the store: " + std::string(table));
    }
    const std::string check = existence_check(table);
    {
        Statement statement(db_, check);
        // The usual case, the table already present, takes no write lock.
        if (statement.step()) return;
    }
    // Two processes may find the table missing at the same moment: the check is
    // repeated under the write lock, so only one of them creates it.
    WriteTransaction transaction(db_);
    {
        Statement statement(db_, check);
        if (statement.step()) return;
    }
    // Table and index are created in the same transaction, so neither exists without the other.
    run(db_, create);
    run(db_, index);
    transaction.commit();
}

TD1InBean Store::look_up_registration(std::string_view yblsh) {
    TD1InBean record;
    Statement statement(db_, kSelectRegistration);
    statement.text(1, yblsh);
    // Only the first matching row is used; no row gives ErrCode "-1" and an empty message head.
    if (!statement.step()) {
        record.HEAD.ErrCode = "-1";
        record.HEAD.ErrDetail = gbk("未查询到登记信息");
        return record;
    }
    TD1InHead& h = record.MSG.HEAD;
    h.YYLSH = statement.column(1);
    h.SHBZH = statement.column(2);
    h.SBKH = statement.column(3);
    h.SFZH = statement.column(4);
    h.RYXM = statement.column(5);
    h.MZZYBZ = statement.column(6);
    h.PRV1 = statement.column(7);
    h.PRV2 = statement.column(8);
    h.PRV3 = statement.column(9);
    h.XZDM = statement.column(10);
    h.YLLB = statement.column(11);
    h.RYRQ = stored_date(statement.column(12));
    h.RYZDBM = statement.column(13);
    h.RYZDMC = statement.column(14);
    // The department code is stored as decimal text; anything not a 32-bit integer reads back as
    // 0.
    h.KSDM = stored_integer(statement.column(15));
    h.YSDM = statement.column(16);
    h.CWHM = statement.column(17);
    h.BZBM = statement.column(18);
    h.XBS = statement.column(19);
    h.LXZYBZ = statement.column(20);
    h.ZYHM = statement.column(21);
    h.CZYXM = statement.column(22);
    h.CZRQ = stored_date(statement.column(23));
    record.HEAD.ErrCode = "0";
    return record;
}

std::vector<FeeDetailRow> Store::list_fee_details(std::string_view yblsh) {
    std::vector<FeeDetailRow> rows;
    Statement statement(db_, kSelectFeeDetails);
    statement.text(1, yblsh);
    while (statement.step()) {
        int i = 0;
        // i is reset for each row, so next() walks columns 0 to 24 in select order.
        auto next = [&] { return statement.column(i++); };
        FeeDetailRow r;
        r.YYLSH = next();
        r.YBLSH = next();
        r.MXLSH = next();
        r.XMBJ = next();
        r.YBXMDM = next();
        r.BBH = next();
        r.SFRQ = next();
        r.FYDJ = next();
        r.FYSL = next();
        r.FYJE = next();
        r.YBZFXD = next();
        r.CYFFBZ = next();
        r.YSDM = next();
        r.KSDM = next();
        r.CFZXTS = next();
        r.WCFBZ = next();
        r.CGPCH = next();
        r.JZFBZ = next();
        r.CZYXM = next();
        r.CZRQ = next();
        r.TFBZ = next();
        r.OLDMXLSH = next();
        r.PRV1 = next();
        r.PRV2 = next();
        r.PRV3 = next();
        rows.push_back(std::move(r));
    }
    return rows;
}

void Store::insert_registration(const TD1InHead& h, std::string_view yblsh) {
    Statement statement(db_, kInsertRegistration);
    // The values computed here live until the statement has run.
    const std::string admission = date_text_of(h.RYRQ);
    const std::string department = std::to_string(h.KSDM);
    const std::string operation = date_text_of(h.CZRQ);
    int i = 1;
    auto text = [&](std::string_view v) { statement.text(i++, v); };
    // The insurance serial number comes from the answer, not the request head, and takes column 1.
    text(yblsh);
    text(h.YYLSH);
    text(h.SHBZH);
    text(h.SBKH);
    text(h.SFZH);
    text(h.RYXM);
    text(h.MZZYBZ);
    text(h.PRV1);
    text(h.PRV2);
    text(h.PRV3);
    text(h.XZDM);
    text(h.YLLB);
    text(admission);
    text(h.RYZDBM);
    text(h.RYZDMC);
    text(department);
    text(h.YSDM);
    text(h.CWHM);
    text(h.BZBM);
    text(h.XBS);
    text(h.LXZYBZ);
    text(h.ZYHM);
    text(h.CZYXM);
    text(operation);
    // One row is inserted without a transaction of its own; a constraint failure throws from step.
    statement.step();
}

void Store::insert_fee_details(const TE1InBean& request) {
    // All rows of one request go in together or not at all; an empty DETAIL list commits nothing.
    WriteTransaction transaction(db_);
    Statement statement(db_, kInsertFeeDetail);
    const TE1InHead& h = request.MSG.HEAD;
    // The values computed for a row live until its insert has run.
    std::string charged, price, quantity, amount, operation;
    for (const TE1InDetail& d : request.MSG.DETAIL) {
        // The statement is returned to its start before the strings it still points to are
        // overwritten; every placeholder is then bound again.
        statement.reset();
        charged = date_text_of(d.SFRQ);
        // Numbers go in as their "0.#####" text; the NUMBER columns turn it into
        // the same integer or real value as the unquoted literal would give.
        price = number_text(d.FYDJ);
        quantity = number_text(d.FYSL);
        amount = number_text(d.FYJE);
        operation = date_text_of(d.CZRQ);
        int i = 1;
        auto text = [&](std::string_view v) { statement.text(i++, v); };
        text(h.YYLSH);
        text(h.YBLSH);
        text(d.MXLSH);
        text(d.XMBJ);
        text(d.YBXMDM);
        text(d.BBH);
        text(charged);
        text(price);
        text(quantity);
        text(amount);
        text(d.YBZFXD);
        text(d.CYFFBZ);
        text(d.YSDM);
        text(d.KSDM);
        text(d.CFZXTS);
        text(d.WCFBZ);
        text(d.CGPCH);
        text(d.JZFBZ);
        text(d.CZYXM);
        text(operation);
        text(d.TFBZ);
        text(d.OLDMXLSH);
        text(d.PRV1);
        text(d.PRV2);
        text(d.PRV3);
        statement.step();
    }
    transaction.commit();
}

RecordResult record_registration(std::string_view request_gbk, std::string_view answer_gbk) {
    try {
        TD1InBean request;
        read_bean(request_gbk, request);
        // Only requests whose MZZYBZ is "0" are recorded; any other value, or an answer with a
        // non-zero ErrCode, returns the empty result without touching the store.
        if (request.MSG.HEAD.MZZYBZ != "0") return {};
        TD1OutBean answer;
        read_bean(answer_gbk, answer);
        if (answer.HEAD.ErrCode != "0") return {};
        Store store;
        store.ensure_table(kRegistrationTable);
        store.insert_registration(request.MSG.HEAD, answer.MSG.HEAD.YBLSH);
        return {};
    } catch (const std::exception& e) {
        // Every failure, from parsing to SQLite, becomes -1 with its message; nothing escapes to
        // the caller.
        return {-1, e.what()};
    } catch (...) {
        return {-1, "unknown failure"};
    }
}

RecordResult record_fee_details(std::string_view request_gbk, std::string_view answer_gbk) {
    try {
        TE1InBean request;
        read_bean(request_gbk, request);
        TE1OutBean answer;
        read_bean(answer_gbk, answer);
        if (answer.HEAD.ErrCode != "0") return {};
        Store store;
        // Fee details are recorded only for a serial number that already has a stored
        // registration.
        if (store.look_up_registration(request.MSG.HEAD.YBLSH).HEAD.ErrCode != "0") return {};
        store.ensure_table(kFeeDetailTable);
        store.insert_fee_details(request);
        return {};
    } catch (const std::exception& e) {
        return {-1, e.what()};
    } catch (...) {
        return {-1, "unknown failure"};
    }
}

}  // namespace vorla::interceptor
