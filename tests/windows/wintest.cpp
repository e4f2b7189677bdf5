// The Windows test host: a 32-bit console program that loads vorla.dll with
// LoadLibrary, as the hospital's program does, and checks it through its
// exports only: the export table (names, ordinals, the stdcall convention),
// the buffer contracts, vorla.ini in the system directory, the parameter
// checks, relayed transactions against vorla-sim with the journal, the
// cross-process journal event, WinInet's time-outs, J4, J10, J1 with the
// simulated card driver and the scripted cashier, monitoring with the SQLite
// store and the audit request, and the diagnostic log.
//
// Environment (tests/windows/run.sh sets it):
//   VORLA_WINTEST_PORT      port of vorla-sim on 127.0.0.1
//   VORLA_WINTEST_SCENARIO  the simulator's scenario directory (a Windows path)
//   VORLA_WINTEST_RECORD    the simulator's record directory (a Windows path)
//
// Prints one line per check and a summary; the exit code is 0 when every
// check passed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check.h"
#include "vorla/vorla.h"

namespace {

using namespace wintest;

// Any successful attribute lookup counts, so a directory also "exists".
bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// FindFirstFileA accepts wildcards. It returns names without their directory and leaves out
// subdirectories, and a pattern with no match gives an empty vector.
std::vector<std::string> files_matching(const std::string& pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(data.cFileName);
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return out;
}

// Depth-first: files are deleted and subdirectories emptied before RemoveDirectoryA removes the
// directory, which must be empty by then. Failures are ignored.
void remove_tree(const std::string& dir) {
    WIN32_FIND_DATAA data{};
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &data);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) remove_tree(dir + "\\" + name);
            else DeleteFileA((dir + "\\" + name).c_str());
        } while (FindNextFileA(h, &data));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

std::string module_path(HMODULE module) {
    char buf[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
    // n is the number of characters copied, so the result carries none of the buffer's trailing
    // zeros.
    return std::string(buf, n);
}

// With no backslash, find_last_of gives npos, and substr returns the whole path.
std::string directory_of(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

std::string system_directory() {
    char buf[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryA(buf, sizeof buf);
    return std::string(buf, n);
}

// ---- the simulator's record ------------------------------------------------------------------

// One line of requests.jsonl: a flat JSON object of texts and numbers.
std::map<std::string, std::string> parse_record(const std::string& line) {
    // skip treats spaces, commas, braces and colons as separators, so a flat object reads as key,
    // value, key, value. Nested objects and arrays are not handled.
    std::map<std::string, std::string> out;
    size_t i = 0;
    auto skip = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == ',' || line[i] == '{' || line[i] == '}' || line[i] == ':'))
            ++i;
    };
    // Called with i on the opening quote. It returns the decoded text and leaves i just past the
    // closing quote.
    auto string_at = [&]() {
        std::string s;
        ++i;  // opening quote
        while (i < line.size() && line[i] != '"') {
            char c = line[i++];
            // An ordinary character, or a backslash at the very end of the line, is kept as it is.
            if (c != '\\' || i >= line.size()) {
                s += c;
                continue;
            }
            c = line[i++];
            switch (c) {
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                case 'u': {
                    unsigned cp = std::strtoul(line.substr(i, 4).c_str(), nullptr, 16);
                    i += 4;
                    if (cp >= 0xD800 && cp <= 0xDBFF && line.compare(i, 2, "\\u") == 0) {
                        const unsigned low = std::strtoul(line.substr(i + 2, 4).c_str(), nullptr, 16);
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    }
                    if (cp < 0x80) s += static_cast<char>(cp);
                    else if (cp < 0x800) s += static_cast<char>(0xC0 | (cp >> 6)), s += static_cast<char>(0x80 | (cp & 63));
                    else if (cp < 0x10000)
                        s += static_cast<char>(0xE0 | (cp >> 12)), s += static_cast<char>(0x80 | ((cp >> 6) & 63)),
                            s += static_cast<char>(0x80 | (cp & 63));
                    else
                        s += static_cast<char>(0xF0 | (cp >> 18)), s += static_cast<char>(0x80 | ((cp >> 12) & 63)),
                            s += static_cast<char>(0x80 | ((cp >> 6) & 63)), s += static_cast<char>(0x80 | (cp & 63));
                    break;
                }
                default: s += c;
            }
        }
        ++i;  // closing quote
        return s;
    };
    while (true) {
        skip();
        // The loop ends at the end of the line, or at any token that is not a quoted key.
        if (i >= line.size() || line[i] != '"') break;
        const std::string key = string_at();
        skip();
        if (i < line.size() && line[i] == '"') {
            out[key] = string_at();
        } else {
            // A bare value (number, true, null) runs to the next ',' or '}'. If neither follows,
            // end is npos, substr takes the rest, and the next skip ends the loop.
            const size_t end = line.find_first_of(",}", i);
            out[key] = line.substr(i, end - i);
            i = end;
        }
    }
    return out;
}

class Simulator {
public:
    // The three settings are read from the environment once. ready() reports whether all three are
    // set before any simulator check runs.
    Simulator() : port_(env("VORLA_WINTEST_PORT")), scenario_(env("VORLA_WINTEST_SCENARIO")), record_(env("VORLA_WINTEST_RECORD")) {}
    bool ready() const { return !port_.empty() && !scenario_.empty() && !record_.empty(); }
    std::string base_url() const { return "http://127.0.0.1:" + port_; }
    std::string center_address() const { return base_url() + "/RemoteFacedeBean/RemoteFacedeBeanService?WSDL"; }
    // The shown uses name the file after the business type and what to do: ".xml" answer,
    // ".fault", ".drop", "upload.answer". Writing the file sets up the simulator's answer to the
    // next matching request.
    void scenario(const std::string& name, const std::string& bytes) const { write_file(scenario_ + "\\" + name, bytes); }
    void clear_scenario(const std::string& name) const { DeleteFileA((scenario_ + "\\" + name).c_str()); }
    // The whole record file is read again on every call. Callers take its size before a request
    // and compare it after to find the new lines.
    std::vector<std::map<std::string, std::string>> records() const {
        std::vector<std::map<std::string, std::string>> out;
        const std::string all = read_file(record_ + "\\requests.jsonl");
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            // Empty lines are skipped, and a last line without '\n' is still parsed.
            if (end > start) out.push_back(parse_record(all.substr(start, end - start)));
            start = end + 1;
        }
        return out;
    }
    // The records of SOAP calls (POSTs to the center).
    std::vector<std::map<std::string, std::string>> center_calls() const {
        std::vector<std::map<std::string, std::string>> out;
        for (auto& r : records())
            if (r["method"] == "POST" && contains(r["path"], "RemoteFacedeBean")) out.push_back(r);
        return out;
    }

private:
    std::string port_, scenario_, record_;
};

// ---- the library ----------------------------------------------------------------------------------

using InvokeFn = void(__stdcall*)(const char* const*, char* const*);
using TembroFn = void(__stdcall*)(const char*, char*);
using NodeFn = void(__stdcall*)(const char*, char* const*);

// main fills these from the exports. Every check calls through the global g_lib.
struct Library {
    HMODULE module = nullptr;
    InvokeFn invoke = nullptr;
    TembroFn tembro = nullptr;
    NodeFn node = nullptr;
    NodeFn nodeaddon = nullptr;
};
Library g_lib;

void* export_named(const char* name) { return reinterpret_cast<void*>(GetProcAddress(g_lib.module, name)); }

// The buffer is filled with '#', so a missing terminating zero shows up. invoke gets the address
// of the request pointer and of the answer pointer. The answer is read up to the first zero.
std::string call_invoke(const std::string& request, size_t buffer_size = 1 << 20) {
    std::vector<char> buf(buffer_size, '#');
    const char* req = request.c_str();
    char* out = buf.data();
    g_lib.invoke(&req, &out);
    const auto zero = std::find(buf.begin(), buf.end(), '\0');
    return zero == buf.end() ? std::string("<no terminating zero>") : std::string(buf.begin(), zero);
}

// A GBK text inside a single-quoted string of the request: backslashes and
// quotes escaped, the trail bytes of two-byte characters left alone.
std::string quoted(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
            out += text[i];
            out += text[++i];
        } else {
            if (c == '\\' || c == '\'') out += '\\';
            out += text[i];
        }
    }
    return out;
}

// Only indata is escaped. hid, biztype and ip go in as they are, so they must not contain quotes
// or backslashes.
std::string bizbuss(const std::string& hid, const std::string& biztype, const std::string& ip, const std::string& indata) {
    return "{functionname:'bizbuss',params:{hid:'" + hid + "',biztype:'" + biztype + "',ip:'" + ip + "',indata:'" +
           quoted(indata) + "'}}";
}

// The document is built in UTF-8 and converted to GBK as a whole, to match its GBK XML
// declaration. A request has an empty ErrCode.
std::string document(const std::string& biztype, const std::string& msg_utf8) {
    return gbk(R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>1.0</VER><APP>)" + biztype +
               "</APP><WorkDate>20240131</WorkDate><Reserve></Reserve><ErrCode></ErrCode><ErrDetail></ErrDetail>"
               "</HEAD><MSG>" + msg_utf8 + "</MSG></DATA>");
}

// The answer the simulator is told to give: ErrCode 0 and a success detail, with the given MSG.
std::string answer_document(const std::string& biztype, const std::string& msg_utf8) {
    return gbk(R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>1.0</VER><APP>)" + biztype +
               "</APP><WorkDate>20240131</WorkDate><Reserve></Reserve><ErrCode>0</ErrCode><ErrDetail>" +
               "交易成功</ErrDetail></HEAD><MSG>" + msg_utf8 + "</MSG></DATA>");
}

// WorkDate is today(), and no MSG element follows the HEAD. An expected value from this function
// has to be built on the same day as the call it is compared with.
std::string error_document(const std::string& biztype, const std::string& detail_utf8) {
    return gbk(R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>1.0</VER><APP>)" + biztype + "</APP><WorkDate>" +
               today() + "</WorkDate><Reserve></Reserve><ErrCode>-1</ErrCode><ErrDetail>" + detail_utf8 +
               "</ErrDetail></HEAD></DATA>");
}

// check_buffers shows this text is 39 bytes in GBK.
const std::string kRejection = gbk("{returnCode:0,exception:'非法的函数名'}");

// ---- vorla.ini -----------------------------------------------------------------------------------

#ifndef VORLA_DEFAULT_SERVICE_HOST
#define VORLA_DEFAULT_SERVICE_HOST "http://127.0.0.1:7001"
#endif

// section and key are UTF-8 literals. ini_read and ini_write convert them to GBK.
struct Setting {
    const char* section;
    const char* key;
    std::string value;
};

// The "\\\\" escapes put two backslash characters into the key name itself, so the key has to be
// spelled exactly like this.
const char* const kSaveModeKey =
    "医保交易保存模式(0 路径\\\\医院代码\\\\日期\\\\发起IP\\\\交易时间.txt , 1 路径\\\\医院代码\\\\日期\\\\发起IP\\\\日期.txt , "
    "2 路径\\\\医院代码\\\\日期.TXT )";

// Fifteen settings. check_configuration_file compares each one and also counts fifteen '=' in the
// file.
std::vector<Setting> default_settings() {
    const std::string host = VORLA_DEFAULT_SERVICE_HOST;
    return {
        {"读卡调试模式", "读卡调试模式(true调试,false不调试)", "false"},
        {"医保交易地址", "医保交易地址", host + "/RemoteFacedeBean/RemoteFacedeBeanService?WSDL"},
        {"鉴权系统地址", "鉴权系统地址", host + "/galdo_mis_outland/outland/biz"},
        {"医保监控", "医保监控地址", host + "/his/realcheck/audit"},
        {"医保监控", "是否启用医保监控", "false"},
        {"医保交易日志", "医保交易保存路径", "c:\\logs"},
        {"医保交易日志", kSaveModeKey, "-1"},
        {"医疗机构信息", "医疗机构密钥", "11112222|3"},
        {"医保电子凭证", "请求地址", host + "/localcfc/api/hsecfc/localQrCodeQuery"},
        {"医保电子凭证", "机构ID", ""},
        {"医保电子凭证", "用码类型", "01101"},
        {"医保电子凭证", "科室ID", "01"},
        {"医保电子凭证", "科室名称", "结算处"},
        {"医保电子凭证", "操作员ID", "0001"},
        {"医保电子凭证", "操作员姓名", "收费员"},
    };
}

std::string ini_path() { return system_directory() + "\\vorla.ini"; }

std::string ini_read(const std::string& section_utf8, const std::string& key_utf8) {
    char buf[4096] = {};
    const DWORD n = GetPrivateProfileStringA(gbk(section_utf8).c_str(), gbk(key_utf8).c_str(), "\x01", buf, sizeof buf,
                                             ini_path().c_str());
    return std::string(buf, n);
}

void ini_write(const std::string& section_utf8, const std::string& key_utf8, const std::string& value_gbk) {
    // The value is already GBK. Only the UTF-8 section and key are converted.
    WritePrivateProfileStringA(gbk(section_utf8).c_str(), gbk(key_utf8).c_str(), value_gbk.c_str(), ini_path().c_str());
}

// ---- checks ----------------------------------------------------------------------------------------

const std::string kHid = "12345678";
const std::string kIp = "10.1.1.1";
// The journal path is built as this root, then hid, then caller IP, then today's date. check_relay
// empties it before the first journalled call.
const std::string kJournalRoot = "C:\\vorla-journal";

// The bytes of the PE export directory of the loaded module.
void check_export_table(HMODULE module) {
    // The module handle is the mapped image's base address. Every RVA in the headers (e_lfanew,
    // the export directory, the name table) is added to it.
    auto* base = reinterpret_cast<const unsigned char*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    check(nt->FileHeader.Machine == IMAGE_FILE_MACHINE_I386, "vorla.dll is a 32-bit x86 DLL");
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!check(dir.VirtualAddress != 0, "vorla.dll has an export directory")) return;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    // Base 1 with 4 functions means the ordinals are exactly 1 to 4.
    check(exports->Base == 1 && exports->NumberOfFunctions == 4,
          "the export table holds ordinals 1 to 4 and nothing else",
          "base " + std::to_string(exports->Base) + ", " + std::to_string(exports->NumberOfFunctions) + " functions");
    std::string names;
    auto* name_rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // The PE format keeps the export name table sorted, so the expected names are in alphabetical
    // order, not in ordinal order.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names += std::string(reinterpret_cast<const char*>(base + name_rvas[i])) + " ";
    check(names == "invoke node_invoke nodeaddon_invoke tembro_invoke ",
          "exactly the four undecorated names are exported", names);
    check(std::string(reinterpret_cast<const char*>(base + exports->Name)) == "vorla.dll", "the DLL names itself vorla.dll");
}

// Calls fn(a, b) and returns how far the stack pointer moved over the call:
// 0 when the callee removed its two arguments (stdcall), 8 when it left them.
__attribute__((noinline)) long stack_left_by(void* fn, const void* a, const void* b) {
    long left;
    void* f = fn;
    const void* x = a;
    const void* y = b;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %[y]\n\t"
        "pushl %[x]\n\t"
        "call *%[f]\n\t"
        "movl %%esi, %%eax\n\t"
        "subl %%esp, %%eax\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(left), [f] "+D"(f), [x] "+b"(x), [y] "+c"(y)
        :
        : "edx", "esi", "memory", "cc");
    // A callee that leaves its arguments on the stack gives 8: two 4-byte pushes.
    return left;
}

// The version resource of vorla.dll: numbers and texts from the library's version.
std::string version_text(const std::vector<char>& info, const char* name) {
    void* value = nullptr;
    UINT size = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    // The string table's language block is fixed here. A missing entry or an empty value gives "".
    if (!VerQueryValueA(info.data(), path.c_str(), &value, &size) || !value || size == 0) return {};
    return std::string(static_cast<const char*>(value));
}

void check_version_resource() {
    const std::string dll = module_path(g_lib.module);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &handle);
    std::vector<char> info(size);
    if (!check(size > 0 && GetFileVersionInfoA(dll.c_str(), 0, size, info.data()),
               "vorla.dll carries a version resource", "error " + std::to_string(GetLastError())))
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    const bool has_fixed = VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size) &&
                           fixed && fixed_size >= sizeof(VS_FIXEDFILEINFO);
    // Major goes in the high word and minor in the low word. Patch goes in the high word of the
    // low DWORD, and the fourth part is always 0, which is why the message says ".0".
    const DWORD ms = (VORLA_VERSION_MAJOR << 16) | VORLA_VERSION_MINOR;
    const DWORD ls = static_cast<DWORD>(VORLA_VERSION_PATCH) << 16;
    check(has_fixed && fixed->dwSignature == 0xFEEF04BD && fixed->dwFileVersionMS == ms &&
              fixed->dwFileVersionLS == ls && fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls &&
              fixed->dwFileType == VFT_DLL,
          "the fixed file and product versions are " VORLA_VERSION ".0 and the file type a DLL",
          has_fixed ? std::to_string(fixed->dwFileVersionMS >> 16) + "." + std::to_string(fixed->dwFileVersionMS & 0xFFFF) +
                          "." + std::to_string(fixed->dwFileVersionLS >> 16) + "." +
                          std::to_string(fixed->dwFileVersionLS & 0xFFFF)
                    : "no fixed part");
    const std::string file_version = version_text(info, "FileVersion");
    const std::string product_version = version_text(info, "ProductVersion");
    const std::string description = version_text(info, "FileDescription");
    const std::string original = version_text(info, "OriginalFilename");
    check(file_version == VORLA_VERSION && product_version == VORLA_VERSION,
          "FileVersion and ProductVersion are " VORLA_VERSION, file_version + " / " + product_version);
    check(description == "vorla medical-insurance front-end library" && original == "vorla.dll",
          "the description names the library and the original file name is vorla.dll", description + " / " + original);
}

void check_exports() {
    // The array's order is the expected ordinal order: nodeaddon_invoke 1, node_invoke 2,
    // tembro_invoke 3, invoke 4.
    const char* names[] = {"nodeaddon_invoke", "node_invoke", "tembro_invoke", "invoke"};
    for (int ordinal = 1; ordinal <= 4; ++ordinal) {
        FARPROC by_name = GetProcAddress(g_lib.module, names[ordinal - 1]);
        FARPROC by_ordinal = GetProcAddress(g_lib.module, MAKEINTRESOURCEA(ordinal));
        check(by_name != nullptr && by_name == by_ordinal,
              std::string(names[ordinal - 1]) + " resolves by name and as ordinal " + std::to_string(ordinal));
    }
    check(GetProcAddress(g_lib.module, MAKEINTRESOURCEA(5)) == nullptr, "no function has ordinal 5");
    // Neither stdcall-decorated nor underscore-prefixed forms may resolve, so the host program
    // finds the exports only by their plain names.
    for (const char* decorated : {"invoke@8", "_invoke@8", "tembro_invoke@8", "_tembro_invoke@8", "node_invoke@8",
                                  "_node_invoke@8", "nodeaddon_invoke@8", "_nodeaddon_invoke@8", "_invoke"})
        check(GetProcAddress(g_lib.module, decorated) == nullptr, std::string("the decorated name ") + decorated + " does not resolve");
    check_export_table(g_lib.module);

    // stdcall: every export removes its two arguments from the stack.
    const std::string request = "{functionname:'nobody'}";
    // An unknown function name gets the immediate rejection, so these four calls do no network
    // work.
    std::vector<char> buf(256, '#');
    const char* req = request.c_str();
    char* out = buf.data();
    // invoke takes the addresses of the two pointers, tembro the pointers themselves, and the node
    // variants a plain request with the address of the answer pointer.
    check(stack_left_by(reinterpret_cast<void*>(g_lib.invoke), &req, &out) == 0, "invoke is stdcall");
    check(stack_left_by(reinterpret_cast<void*>(g_lib.tembro), req, out) == 0, "tembro_invoke is stdcall");
    check(stack_left_by(reinterpret_cast<void*>(g_lib.node), req, &out) == 0, "node_invoke is stdcall");
    check(stack_left_by(reinterpret_cast<void*>(g_lib.nodeaddon), req, &out) == 0, "nodeaddon_invoke is stdcall");
}

void check_buffers() {
    // "BizBuss" differs from 'bizbuss' only in letter case, and it is still rejected, so the
    // function name is matched case-sensitively.
    const std::string request = "{functionname:'BizBuss',params:{}}";
    std::vector<char> a(256, '#'), b(256, '#');
    const char* req = request.c_str();
    char* out = a.data();
    g_lib.invoke(&req, &out);
    // Bytes 0 to 38 are the text, 39 is the zero and 40 is still '#'. So invoke writes exactly the
    // answer plus one zero byte.
    check(std::string(a.data(), 39) == kRejection && a[39] == '\0' && a[40] == '#',
          "a function name other than bizbuss gets the 39-byte rejection text and one zero byte",
          shown(std::string(a.data(), 40)));
    g_lib.tembro(request.c_str(), b.data());
    check(a == b, "tembro_invoke leaves the same bytes as invoke");

    std::vector<char> n(256, '#');
    char* np = n.data();
    g_lib.node(request.c_str(), &np);
    // node_invoke Base64-encodes the GBK answer and writes no terminator after it. The byte after
    // the encoding is still '#'.
    const std::string encoded = base64_encode(kRejection);
    check(std::string(n.data(), encoded.size()) == encoded && n[encoded.size()] == '#',
          "node_invoke writes the Base64 of the GBK answer and nothing after it");

    std::vector<char> u(256, '#');
    char* up = u.data();
    g_lib.nodeaddon(request.c_str(), &up);
    // For nodeaddon_invoke the zero byte is inside the encoded data, and again nothing follows the
    // Base64 text.
    const std::string encoded_utf8 = base64_encode(utf8_of(kRejection) + std::string(1, '\0'));
    check(std::string(u.data(), encoded_utf8.size()) == encoded_utf8 && u[encoded_utf8.size()] == '#',
          "nodeaddon_invoke writes the Base64 of the UTF-8 answer and its zero byte");

    std::vector<char> z(64, '#');
    char* zp = z.data();
    g_lib.invoke(nullptr, &zp);
    check(std::string(z.data()) == kRejection, "a null request pointer is answered with the rejection text");
    // These calls only have to return: with no answer pointer there is nothing to check.
    g_lib.invoke(nullptr, nullptr);
    g_lib.tembro(nullptr, nullptr);
    g_lib.node(nullptr, nullptr);
    g_lib.nodeaddon(nullptr, nullptr);
    // Neither UTF-8 nor valid request syntax. It gets the rejection, and the next call still gets
    // its normal answer.
    const std::string garbage = "\xff\xfe{'\\x";
    check(call_invoke(garbage) == kRejection && call_invoke(request) == kRejection,
          "null answer pointers and an unreadable request return normally, and the next call is served");
}

// existed_before is taken in main before LoadLibrary. The file appears during check_buffers, the
// first call into the library.
void check_configuration_file(bool existed_before) {
    check(!existed_before, "no vorla.ini in the system directory before the first call");
    const std::string text = read_file(ini_path());
    check(!text.empty(), "the first call creates " + ini_path());
    int keys = 0;
    for (const Setting& s : default_settings()) {
        const std::string value = ini_read(s.section, s.key);
        keys += value == gbk(s.value) ? 1 : 0;
        check(value == gbk(s.value), std::string("vorla.ini [") + s.section + "] " + s.key + " holds its default",
              "read \"" + shown(value) + "\"");
    }
    size_t lines = 0;
    // Each '=' is counted as one entry, so fifteen means no extra keys were written.
    for (size_t at = text.find('='); at != std::string::npos; at = text.find('=', at + 1)) ++lines;
    check(lines == 15, "vorla.ini lists exactly the fifteen settings", std::to_string(lines) + " entries");
    // Save mode -1 journals nothing, so even the default journal root must not be created.
    check(!exists("c:\\logs"), "with the default save mode -1 no journal directory is created");
}

void check_parameters() {
    const std::string doc = document("I1", "<SHBZH>1</SHBZH>");
    struct Case {
        std::string request, expected, what;
    } cases[] = {
        {bizbuss("", "I1", kIp, doc), error_document("", "医疗机构代码不能为空"), "an empty hid"},
        {bizbuss(kHid, "", kIp, doc), error_document("", "医疗机构编码"), "an empty biztype"},
        {bizbuss(kHid, "I1", "", doc), error_document("I1", "交易发起IP不能为空"), "an empty ip"},
        {bizbuss(kHid, "I1", kIp, ""), error_document("I1", "发起报文XML不能为空"), "an empty indata"},
        {"{functionname:'bizbuss'}", error_document("", "医疗机构代码不能为空"), "no params object"},
    };
    for (const Case& c : cases) {
        const std::string answer = call_invoke(c.request);
        check(answer == c.expected, c.what + " is answered with its error document", shown(answer));
    }
}

std::string journal_day_directory() { return kJournalRoot + "\\" + kHid + "\\" + kIp + "\\" + today(); }

// The journal file of the only exchange of `biztype` (save mode 0: BIZ-serial.txt).
std::string journal_of(const std::string& biztype) {
    const auto files = files_matching(journal_day_directory() + "\\" + biztype + "-*.txt");
    return files.size() == 1 ? read_file(journal_day_directory() + "\\" + files[0]) : std::string();
}

// WinInet's process-wide value of a time-out option; false where the system
// cannot report it (Wine keeps no process-wide send and receive time-outs).
bool wininet_option(DWORD option, DWORD& value) {
    DWORD size = sizeof value;
    value = 0;
    return InternetQueryOptionA(nullptr, option, &value, &size) != FALSE;
}

void check_timeouts(const std::string& biztype, DWORD expected) {
    DWORD send = 0, receive = 0;
    // Where the values cannot be read, the check is skipped with a printed line, not counted as a
    // failure.
    if (!wininet_option(INTERNET_OPTION_SEND_TIMEOUT, send) || !wininet_option(INTERNET_OPTION_RECEIVE_TIMEOUT, receive)) {
        std::printf("skipped %s: WinInet here does not report its process-wide time-outs\n", biztype.c_str());
        return;
    }
    check(send == expected && receive == expected,
          biztype + " sets WinInet's process-wide send and receive time-outs to " + std::to_string(expected) + " ms",
          std::to_string(send) + "/" + std::to_string(receive));
}

std::string local_address() {
    WSADATA data{};
    // Winsock 1.1 is enough for gethostname and gethostbyname. WSACleanup at 900 balances the
    // successful WSAStartup.
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return {};
    char name[64] = {};
    std::string out;
    if (gethostname(name, sizeof name) == 0) {
        if (const hostent* h = gethostbyname(name)) {
            // The loop overwrites out each time, so the result is the last address in the list, or
            // empty if the lookup fails.
            for (char** a = h->h_addr_list; a && *a; ++a) {
                in_addr address;
                std::memcpy(&address, *a, 4);
                out = inet_ntoa(address);
            }
        }
    }
    WSACleanup();
    return out;
}

void check_relay(const Simulator& sim) {
    // The center address points at the simulator, and save mode 0 writes one file per exchange.
    // remove_tree clears earlier runs so journal_of finds exactly one file.
    ini_write("医保交易地址", "医保交易地址", sim.center_address());
    ini_write("医保交易日志", "医保交易保存路径", kJournalRoot);
    ini_write("医保交易日志", kSaveModeKey, "0");
    remove_tree(kJournalRoot);

    const std::string indata = document("I1", "<SHBZH>110101199001011234</SHBZH><XM>张三</XM>");
    const std::string answer = answer_document("I1", "<GRXX><XM>张三</XM><YE>12.50</YE></GRXX>");
    sim.scenario("I1.xml", answer);
    // The count is taken before the call, so the check can tell that exactly one new sbiz call was
    // recorded.
    const size_t calls = sim.center_calls().size();
    // hid carries a "|abc" suffix. arg0 must pass it on unchanged.
    const std::string got = call_invoke(bizbuss(kHid + "|abc", "I1", kIp, indata));
    check(got == answer, "a relayed I1 comes back as the center answered it", shown(got));

    const auto records = sim.center_calls();
    if (check(records.size() == calls + 1, "the center got one sbiz call for I1")) {
        auto r = records.back();
        check(r["operation"] == "sbiz" && r["arg0"] == kHid + "|abc" && r["arg1"] == "I1" && r["arg2"] == kIp,
              "arg0 to arg2 carry hid, business type and caller IP");
        check(base64_decode(r["document_base64"]) == indata, "the center unpacks the request document byte for byte");
        const std::string info = gbk(r["arg4"]);
        std::string exe = module_path(nullptr), escaped;
        // In JSON every backslash of the executable path is doubled, so the expected text is
        // escaped the same way.
        for (char c : exe) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        const std::string size = std::to_string(read_file(exe).size());
        std::string expected_start = "{\"bussid\":\"";
        check(info.rfind(expected_start, 0) == 0 && contains(info, "\"dllver\":\"2.2020.12.6\"") &&
                  contains(info, "\"exename\":\"" + escaped + "\",\"exesize\":\"" + size + "\""),
              "the client information names the host executable (backslashes doubled) and its size", shown(info));
        const std::string ip = local_address();
        // When the socket lookup gives no address, the client information must leave out the "ip"
        // field altogether.
        check(ip.empty() ? !contains(info, "\"ip\":") : contains(info, "\"ip\":\"" + ip + "\",\"seed\":\""),
              "the client information carries the workstation's address from the Windows Sockets lookup",
              "expected " + (ip.empty() ? std::string("none") : ip));
    }
    // 600000 ms is ten minutes.
    check_timeouts("I1", 600000);

    const std::string journal = journal_of("I1");
    const std::string request_block = gbk("\r\n\r\n医疗机构交易申请\r\n通讯时间:      ");
    const std::string answer_title = gbk("\r\n\r\n医疗机构交易返回\r\n");
    // The journal starts with the request block's title and time label, names the transaction
    // code, puts the answer title right after the request document, and ends with the exact bytes
    // of the answer.
    check(journal.rfind(request_block, 0) == 0 && contains(journal, gbk("交易码:        I1\r\n")) &&
              contains(journal, indata + answer_title) && journal.size() >= answer.size() &&
              journal.compare(journal.size() - answer.size(), answer.size(), answer) == 0,
          "the journal (save mode 0) holds the request block and the answer block under " + journal_day_directory(),
          shown(journal.substr(0, 300)));

    // D1 and E1 are relayed like every other code (monitoring is off); E1 gets 30 minutes.
    const std::string d1 = answer_document("D1", "<MZH>0001</MZH>");
    sim.scenario("D1.xml", d1);
    check(call_invoke(bizbuss(kHid, "D1", kIp, document("D1", "<MZH>0001</MZH>"))) == d1, "a relayed D1 comes back as the center answered it");
    check(!journal_of("D1").empty(), "D1 is journalled");
    check(call_invoke(bizbuss(kHid, "E1", kIp, document("E1", "<MZH>0001</MZH>"))).find("<ErrCode>0</ErrCode>") != std::string::npos,
          "a relayed E1 is answered");
    // 1800000 ms is the 30 minutes mentioned above.
    check_timeouts("E1", 1800000);
}

void check_center_failures(const Simulator& sim) {
    // The ".fault" scenario makes the center answer I1-style calls for G1 with a SOAP fault
    // carrying this text. The expected document uses a fixed VER and WorkDate, not today().
    sim.scenario("G1.fault", gbk("EJB Exception: ; nested exception is: com.tembro.frontendsettle.exception.AppException: 卡已挂失"));
    const std::string got = call_invoke(bizbuss(kHid, "G1", kIp, document("G1", "")));
    const std::string expected =
        gbk(R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>V1.0</VER><APP>G1</APP><WorkDate>20130423</WorkDate>)"
            "<Reserve></Reserve><ErrCode>-1</ErrCode><ErrDetail>中心通讯失败，请检查网络是否连接！卡已挂失</ErrDetail></HEAD></DATA>");
    check(got == expected, "a SOAP fault becomes the center error document with the mapped text", shown(got));

    // Nothing listens on port 1: WinInet fails, the call still answers.
    ini_write("医保交易地址", "医保交易地址", "http://127.0.0.1:1/RemoteFacedeBean/RemoteFacedeBeanService?WSDL");
    const std::string unreachable = call_invoke(bizbuss(kHid, "K1", kIp, document("K1", "")));
    check(unreachable.rfind(gbk(R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>V1.0</VER><APP>K1</APP>)"), 0) == 0 &&
              contains(unreachable, gbk("<ErrDetail>中心通讯失败，请检查网络是否连接！")),
          "an unreachable center gives the center error document with the network prefix", shown(unreachable));
    // The center address is restored before the next request, so the D1 below reaches the
    // simulator.
    ini_write("医保交易地址", "医保交易地址", sim.center_address());

    // The center reads a D1 and closes the connection without answering: the
    // HIS gets the network failure, and the center got the D1 once (neither
    // the library nor WinInet sends it again).
    sim.scenario("D1.drop", "");
    // The count is taken first, so sent measures only this D1's deliveries.
    const size_t before_drop = sim.center_calls().size();
    const std::string dropped = call_invoke(bizbuss(kHid, "D1", kIp, document("D1", "<MZH>0002</MZH>")));
    check(contains(dropped, gbk("<ErrCode>-1</ErrCode><ErrDetail>中心通讯失败，请检查网络是否连接！")),
          "a D1 whose connection is closed unanswered gets the network failure", shown(dropped));
    const size_t sent = sim.center_calls().size() - before_drop;
    check(sent == 1, "the center got that D1 once: it is not sent again",
          std::to_string(sent) + " requests");
    // Removing the drop scenario lets the D1 in check_monitoring get an answer again.
    sim.clear_scenario("D1.drop");
}

// Handed to the thread by pointer. It lives on check_journal_event's stack, which stays valid
// because the thread is joined at 1010.
struct Releaser {
    HANDLE event;
    DWORD delay_ms;
};

DWORD WINAPI release_later(void* data) {
    auto* r = static_cast<Releaser*>(data);
    Sleep(r->delay_ms);
    SetEvent(r->event);
    return 0;
}

void check_journal_event(const Simulator& sim) {
    // Another writer holds "saveLog": the library waits until it is signalled.
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, "saveLog");
    if (!check(event != nullptr, "the test host opens the named event saveLog")) return;
    // This zero wait also takes the signal, so the library's journal writer finds the event held
    // and must wait for release_later.
    check(WaitForSingleObject(event, 0) == WAIT_OBJECT_0, "saveLog is signalled while nobody writes");
    sim.scenario("C0.xml", answer_document("C0", ""));
    // After 1500 ms the thread signals the event. The call below cannot finish its journal before
    // then.
    Releaser releaser{event, 1500};
    HANDLE thread = CreateThread(nullptr, 0, release_later, &releaser, 0, nullptr);
    const DWORD start = GetTickCount();
    const std::string got = call_invoke(bizbuss(kHid, "C0", kIp, document("C0", "")));
    const DWORD elapsed = GetTickCount() - start;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // 1400 rather than 1500 ms allows for GetTickCount's resolution. 25000 ms bounds the wait from
    // above.
    check(elapsed >= 1400 && elapsed < 25000, "a journal writer waits for the event another process holds",
          std::to_string(elapsed) + " ms");
    check(contains(got, "<ErrCode>0</ErrCode>") && !journal_of("C0").empty(), "and then writes its blocks");
    // The library must signal the event after writing. This wait takes that signal before the
    // handle is closed.
    check(WaitForSingleObject(event, 0) == WAIT_OBJECT_0, "the library signals saveLog again after writing");
    CloseHandle(event);
}

void check_gbk_answers(const Simulator& sim) {
    const std::string answer = answer_document("C0", "<GRXX><XM>李四</XM><DW>第一人民医院</DW></GRXX>");
    sim.scenario("C0.xml", answer);
    const std::string request = bizbuss(kHid, "C0", kIp, document("C0", "<XM>李四</XM>"));

    // Filled with zeros because node_invoke writes no terminator. The zero-filled tail ends the
    // Base64 text for std::string.
    std::vector<char> u(65536, '\0');
    char* up = u.data();
    g_lib.nodeaddon(request.c_str(), &up);
    const std::string decoded = base64_decode(std::string(u.data()));
    check(decoded == utf8_of(answer) + std::string(1, '\0'),
          "nodeaddon_invoke gives the GBK answer as UTF-8 with its zero byte", decoded.substr(0, 200));

    std::vector<char> n(65536, '\0');
    char* np = n.data();
    g_lib.node(request.c_str(), &np);
    check(base64_decode(std::string(n.data())) == answer, "node_invoke gives the GBK answer in Base64");
}

void check_auxiliary(const Simulator& sim) {
    const std::string j4 = call_invoke(bizbuss(kHid, "J4", kIp, document("J4", "<HEAD><YLJGDM>1</YLJGDM></HEAD>")));
    const std::string ip = local_address();
    check(contains(j4, "<ErrCode>0</ErrCode>") && contains(j4, "<IP>" + ip + "</IP>"),
          "J4 answers with the workstation's address (" + ip + ")", shown(j4));

    // J10: a file with a Chinese name goes up as multipart/form-data through WinInet.
    const std::string dir = "C:\\vorla-upload";
    CreateDirectoryA(dir.c_str(), nullptr);
    // The file name contains GBK characters. The NAME and FILENAME fields below check that they
    // arrive decoded as UTF-8 in the upload record.
    const std::string name = gbk("发票") + "-1.pdf";
    std::string content = "%PDF-1.4\r\n";
    for (int i = 0; i < 20000; ++i) content += static_cast<char>(i * 7 + 3);
    write_file(dir + "\\" + name, content);
    // The upload endpoint's JSON answer. Its "data" URL must come back in the URL element of the
    // J10 answer.
    sim.scenario("upload.answer", gbk(R"({"code":"200","data":"http://files.example/门诊/)") + name + R"(","error":""})");
    const auto before = sim.records().size();
    // msg is UTF-8 like every document() argument. The conversion turns the FILENAME into the GBK
    // path of the file written above.
    const std::string msg = "<HEAD><POSTURL>" + sim.base_url() + "/upload</POSTURL><FILENAME>" + dir + "\\" + utf8_of(name) +
                            "</FILENAME><NAME>门诊发票</NAME></HEAD>";
    const std::string j10 = call_invoke(bizbuss(kHid, "J10", kIp, document("J10", msg)));
    check(contains(j10, "<ErrCode>0</ErrCode>") && contains(j10, gbk("<URL>http://files.example/门诊/") + name + "</URL>"),
          "J10 uploads the file and answers with the stored URL", shown(j10));
    auto records = sim.records();
    // Exactly one new record of the upload service. check returns its result, so the fields are
    // read only when that record exists.
    if (check(records.size() == before + 1 && records.back()["service"] == "upload", "the upload endpoint got one request")) {
        auto r = records.back();
        check(r["part_names"] == "fileName,file" && r["fileName"] == "门诊发票" && r["file_filename"] == utf8_of(name) &&
                  r["file_content_type"] == "application/pdf" && base64_decode(r["file_base64"]) == content &&
                  contains(r["content_type"], "multipart/form-data; boundary="),
              "the multipart body carries the name field and the file's bytes", r["part_names"] + " " + r["file_filename"]);
    }
    const std::string missing_msg = "<HEAD><POSTURL>" + sim.base_url() + "/upload</POSTURL><FILENAME>" + dir +
                                    "\\missing.pdf</FILENAME><NAME>x</NAME></HEAD>";
    const auto before_missing = sim.records().size();
    const std::string j10_missing = call_invoke(bizbuss(kHid, "J10", kIp, document("J10", missing_msg)));
    // A non-empty ErrDetail and an unchanged record count show the library failed on the file
    // before sending anything.
    check(contains(j10_missing, "<ErrCode>-1</ErrCode>") && !contains(j10_missing, "<ErrDetail></ErrDetail>") &&
              sim.records().size() == before_missing,
          "J10 with a missing file fails with the file error and sends nothing", shown(j10_missing));
}

// J1 with the simulated card driver (SSCardDriver.dll beside vorla.dll) and the
// scripted cashier choosing the social security card.
void check_card_reading(const Simulator& sim, const std::string& host_dir) {
    const std::string scenario = host_dir + "\\drivers.scenario";
    // The status and pipe-separated text the simulated driver gives for iReadCardBas. Deleting the
    // ".calls" file lets the check see only this run's calls.
    write_file(scenario,
               "iReadCardBas.status = 0\n"
               "iReadCardBas.text = 640100|640102199001011223|C0001|K0001|张三|A1|V3|20180101|20280101|T1|D1|\n");
    DeleteFileA((scenario + ".calls").c_str());
    // The script answers the card-type question with "ok".
    write_file(host_dir + "\\cashier.script", "card_type ok\n");
    _putenv_s("VORLA_DRIVER_SCENARIO", scenario.c_str());
    _putenv_s("VORLA_CASHIER", (host_dir + "\\cashier.script").c_str());
    // Debug mode on and the simulator's authentication address, both needed for this J1.
    ini_write("读卡调试模式", "读卡调试模式(true调试,false不调试)", "true");
    ini_write("鉴权系统地址", "鉴权系统地址", sim.base_url() + "/galdo_mis_outland/outland/biz");

    const std::string request = R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>1.0</VER><APP>J1</APP>)"
                                "<WorkDate>20240131</WorkDate></HEAD><MSG><HEAD><PWD>1</PWD></HEAD></MSG></DATA>";
    const std::string answer = call_invoke(bizbuss(kHid, "J1", kIp, request));
    // Fields come from the driver text's positions. SBKID joins fields 4, 7, 1 and 6 with a
    // trailing '|' (K0001|V3|640100|A1|). SBKH is field 3, FKRQ field 8, SFZH field 2 and RYXM
    // field 5.
    const std::string expected =
        gbk(R"(<?xml version="1.0" encoding="GBK"?><DATA><HEAD><VER>1.0</VER><APP>J1</APP><WorkDate>20240131</WorkDate>)"
            "<ErrCode>0</ErrCode></HEAD><MSG><HEAD><DKLX>1</DKLX><SBKID>K0001|V3|640100|A1|</SBKID>"
            "<SBKH>C0001</SBKH><FKRQ>20180101</FKRQ><SFZH>640102199001011223</SFZH><RYXM>张三</RYXM>"
            "<RYXB>2</RYXB><CSRQ>19900101</CSRQ></HEAD></MSG></DATA>");
    check(answer == expected, "J1 reads the card through SSCardDriver.dll, chosen by the scripted cashier", shown(answer));
    // One line: iReadCardBas was the only driver function called.
    check(read_file(scenario + ".calls") == "iReadCardBas\t1\n", "the driver was called once, for the card's basic data",
          read_file(scenario + ".calls"));
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    // list.file is looked for in the current directory, not beside the executable.
    check(read_file(std::string(cwd) + "\\list.file") == "0\r\n", "the chosen card type is remembered in list.file");
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char trace_name[64];
    // The trace file name is the four-digit year, the two-digit month, then "vorla.txt".
    std::snprintf(trace_name, sizeof trace_name, "C:\\ReadCard\\%04u%02uvorla.txt", t.wYear, t.wMonth);
    const std::string trace = read_file(trace_name);
    check(contains(trace, gbk("\t开始读卡\r\n")) && contains(trace, gbk("\t结束读卡\r\n")),
          std::string("the card-read trace goes to ") + trace_name, shown(trace.substr(0, 200)));
    check(!journal_of("J1").empty(), "J1 is journalled");

    // The driver and cashier settings are cleared and debug mode turned off, so later calls do not
    // read cards.
    _putenv_s("VORLA_CASHIER", "");
    _putenv_s("VORLA_DRIVER_SCENARIO", "");
    ini_write("读卡调试模式", "读卡调试模式(true调试,false不调试)", "false");
}

// Monitoring on: D1 and E1 go into ybjkInterceptor.db (SQLite in the system
// directory), F1 sends its audit request before the settlement is relayed.
void check_monitoring(const Simulator& sim) {
    const std::string store = system_directory() + "\\ybjkInterceptor.db";
    // Deleting the store means the SQLite file checked below was created by this run.
    DeleteFileA(store.c_str());
    ini_write("医保监控", "医保监控地址", sim.base_url() + "/his/realcheck/audit");
    // The value has spaces around "true", so monitoring must be enabled even with surrounding
    // blanks.
    ini_write("医保监控", "是否启用医保监控", " true ");
    const std::string hid = "10010001|H0001";
    const std::string d1 = document(
        "D1", "<HEAD><YLJGDM>H0001</YLJGDM><YYLSH>ZY0001</YYLSH><SHBZH>S001</SHBZH><SBKH>A0000001</SBKH>"
              "<SFZH>000000198503120011</SFZH><RYXM>张三</RYXM><CSRQ>19850312</CSRQ><MZZYBZ>0</MZZYBZ><XZDM>310</XZDM>"
              "<YLLB>21</YLLB><RYRQ>20240120093000</RYRQ><RYZDBM>I10</RYZDBM><RYZDMC>高血压</RYZDMC><KSDM>12</KSDM>"
              "<YSDM>D001</YSDM><BZBM>M01,M02</BZBM><CZYXM>王五</CZYXM></HEAD>");
    const std::string e1 = document(
        "E1", "<HEAD><YLJGDM>H0001</YLJGDM><YYLSH>ZY0001</YYLSH><YBLSH>YB0001</YBLSH></HEAD>"
              "<DETAIL><MXLSH>1</MXLSH><XMBJ>1</XMBJ><YBXMDM>X1</YBXMDM><FYDJ>12.5</FYDJ><FYSL>2</FYSL><FYJE>25</FYJE></DETAIL>"
              "<DETAIL><MXLSH>2</MXLSH><XMBJ>0</XMBJ><YBXMDM>X2</YBXMDM><FYDJ>3</FYDJ><FYSL>1</FYSL><FYJE>3</FYJE></DETAIL>");
    const std::string f1 =
        document("F1", "<HEAD><YLJGDM>H0001</YLJGDM><YYLSH>ZY0001</YYLSH><YBLSH>YB0001</YBLSH><CZYXM>李四</CZYXM></HEAD>");
    const std::string d1_answer = answer_document("D1", "<HEAD><YBLSH>YB0001</YBLSH></HEAD>");
    const std::string e1_answer = answer_document("E1", "<HEAD><YBLSH>YB0001</YBLSH></HEAD>");
    const std::string f1_answer = answer_document("F1", "<HEAD><JSJE>100</JSJE></HEAD>");
    sim.scenario("D1.xml", d1_answer);
    sim.scenario("E1.xml", e1_answer);
    sim.scenario("F1.xml", f1_answer);
    // Only records after this index belong to the three calls below.
    const size_t first = sim.records().size();

    check(call_invoke(bizbuss(hid, "D1", kIp, d1)) == d1_answer, "with monitoring on, D1 still gets the center's answer");
    check(call_invoke(bizbuss(hid, "E1", kIp, e1)) == e1_answer, "and E1");
    check(call_invoke(bizbuss(hid, "F1", kIp, f1)) == f1_answer, "and F1");
    const std::string db = read_file(store);
    // Every SQLite database file starts with the 16-byte header "SQLite format 3" and a zero byte.
    check(db.rfind(std::string("SQLite format 3\0", 16), 0) == 0, "the interceptor store is a SQLite file in " + store);

    std::string order;
    std::map<std::string, std::string> audit;
    auto records = sim.records();
    // Monitor requests and center sbiz calls are joined into one string in the order they were
    // recorded. audit keeps the last monitor request.
    for (size_t i = first; i < records.size(); ++i) {
        auto& r = records[i];
        if (r["service"] == "monitor") {
            order += "monitor ";
            audit = r;
        } else if (r["operation"] == "sbiz") {
            order += "center:" + r["arg1"] + " ";
        }
    }
    // Storing D1 and E1 sends no audit. Only F1 triggers the audit, and it comes before F1 reaches
    // the center.
    check(order == "center:D1 center:E1 monitor center:F1 ", "the audit request goes out before F1 is relayed", order);
    const std::string body = audit["body"];
    check(audit["path"] == "/his/realcheck/audit" && audit["content_type"] == "application/json" &&
              contains(body, "\"auth_token\":\"QZV\"") && contains(body, "\"org_code\":\"10010001|H0001\"") &&
              contains(body, "张三") && contains(body, "X1"),
          "the audit request carries the stored registration and fee details (UTF-8 JSON)", body.substr(0, 300));
    // Monitoring is turned off again, so later runs start with it off.
    ini_write("医保监控", "是否启用医保监控", "false");
}

}  // namespace

int main() {
    std::printf("vorla.dll under Windows (ANSI code page %u)\n", GetACP());
    const Simulator sim;
    const std::string host_dir = directory_of(module_path(nullptr));

    // The diagnostic log beside the host executable.
    write_file(host_dir + "\\log4me.ini", "[log4me]\r\npath=logs\r\nlevel=info\r\n");
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char day[32];
    // The log file is named after today's date, as year-month-day.log.
    std::snprintf(day, sizeof day, "%04u-%02u-%02u.log", t.wYear, t.wMonth, t.wDay);
    const std::string log_file = host_dir + "\\logs\\" + day;
    // Deleting the file first makes it hold only this run's start and stop lines.
    DeleteFileA(log_file.c_str());
    // Taken before the library is loaded, so check_configuration_file can tell whether the library
    // created the file.
    const bool ini_existed = exists(ini_path());

    // A bare DLL name makes the loader search the executable's directory first.
    g_lib.module = LoadLibraryA("vorla.dll");
    if (!check(g_lib.module != nullptr, "LoadLibrary finds vorla.dll beside the host", "error " + std::to_string(GetLastError()))) {
        return summary("wintest");
    }
    g_lib.invoke = reinterpret_cast<InvokeFn>(export_named("invoke"));
    g_lib.tembro = reinterpret_cast<TembroFn>(export_named("tembro_invoke"));
    g_lib.node = reinterpret_cast<NodeFn>(export_named("node_invoke"));
    g_lib.nodeaddon = reinterpret_cast<NodeFn>(export_named("nodeaddon_invoke"));
    // The checks call straight through these pointers, so a missing export ends the run.
    if (!check(g_lib.invoke && g_lib.tembro && g_lib.node && g_lib.nodeaddon, "the four exports resolve by name")) {
        return summary("wintest");
    }
    const std::string start_log = read_file(log_file);
    check(start_log.rfind("----", 0) == 0 && contains(start_log, "info :log4me:application starting....\r\n"),
          "loading writes the diagnostic log's start line beside the host", shown(start_log));

    // Order matters: check_buffers makes the first call, which creates vorla.ini for
    // check_configuration_file. check_relay points vorla.ini at the simulator, which every later
    // check relies on.
    check_version_resource();
    check_exports();
    check_buffers();
    check_configuration_file(ini_existed);
    check_parameters();
    if (check(sim.ready(), "vorla-sim is named by VORLA_WINTEST_PORT, _SCENARIO and _RECORD")) {
        check_relay(sim);
        check_center_failures(sim);
        check_journal_event(sim);
        check_gbk_answers(sim);
        check_auxiliary(sim);
        check_card_reading(sim, host_dir);
        check_monitoring(sim);
    }

    // Unloading writes the stop line, which must be the last text in the log.
    FreeLibrary(g_lib.module);
    const std::string stop_log = read_file(log_file);
    const std::string stop_line = "log4me:application stoping....\r\n";
    check(stop_log.size() >= stop_line.size() && stop_log.compare(stop_log.size() - stop_line.size(), stop_line.size(), stop_line) == 0,
          "unloading writes the stop line last");

    return summary("wintest");
}
