/*
 * Performs one call of the center's `sbiz` operation over SOAP 1.1. call_sbiz looks the center
 * address up in a mutex-guarded cache of service descriptions. On a miss it fetches and reads the
 * WSDL, and also any imported schema that declares the request. The description supplies the
 * endpoint, SOAP action, request element, namespace and member qualification; sbiz_envelope builds
 * the request from it, and read_sbiz_answer turns the HTTP response into the text of `return` or a
 * SoapError. Texts enter and leave as GBK and are UTF-8 only around the exchange, and elements are
 * matched by local name, ignoring prefixes.
 */
#include "center/soap.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <pugixml.hpp>

#include "common/configuration.h"
#include "common/text.h"
#include "platform/platform.h"

namespace vorla::center {
namespace {

constexpr std::string_view kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// Names are compared without their prefix, so "wsdl:service", "service" and "s:service" all give
// "service".
std::string_view local_name(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The part before the first colon, "" when there is none: "tns:sbiz" gives "tns", which
// namespace_of then resolves.
std::string_view prefix_of(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

// Only element nodes match, so text, comments and a null node are passed over.
bool is(const pugi::xml_node& node, std::string_view local) {
    return node.type() == pugi::node_element && local_name(node.name()) == local;
}

// The first child element with that local name (and, when given, that name attribute).
pugi::xml_node child(const pugi::xml_node& parent, std::string_view local, std::string_view name = {}) {
    // Direct children only, first match wins; a null parent has no children and yields a null
    // node, which callers test as false.
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (is(c, local) && (name.empty() || name == c.attribute("name").value())) return c;
    return {};
}

// The namespace bound to `prefix` where `node` stands ("" prefix: the default namespace).
std::string namespace_of(pugi::xml_node node, std::string_view prefix) {
    // The walk goes from the node up through its ancestors, so the nearest declaration of the
    // prefix wins; it ends at the null parent of the document and gives "" for an unbound prefix.
    const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (; node; node = node.parent())
        if (pugi::xml_attribute a = node.attribute(attribute.c_str())) return a.value();
    return {};
}

// Character data of an element: its text and CDATA children, concatenated.
std::string text_of(const pugi::xml_node& node) {
    // Nested child elements are skipped, so only the element's own text counts; an element without
    // text gives "".
    std::string out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    return out;
}

// Turns texts from the transport or the XML into GBK, as SoapError texts are GBK; fixed ASCII
// messages read the same in both encodings.
std::string gbk_of(std::string_view utf8) { return platform::utf8_to_gbk(utf8); }

// Status 500 with reason "Internal Server Error" gives "HTTP 500 Internal Server Error"; an empty
// reason gives "HTTP 500".
std::string status_text(const platform::HttpResponse& r) {
    std::string out = "HTTP " + std::to_string(r.status);
    if (!r.reason.empty()) out += " " + r.reason;
    return out;
}

// The fault's text (SOAP 1.1 faultstring, or SOAP 1.2 Reason/Text).
std::string fault_text(const pugi::xml_node& fault) {
    // Tried in order: the SOAP 1.1 faultstring, the SOAP 1.2 Reason/Text, the faultcode alone,
    // then a fixed text when none of these is present.
    if (pugi::xml_node s = child(fault, "faultstring")) return text_of(s);
    if (pugi::xml_node reason = child(fault, "Reason"))
        if (pugi::xml_node t = child(reason, "Text")) return text_of(t);
    if (pugi::xml_node code = child(fault, "faultcode")) return "SOAP fault " + text_of(code);
    return "SOAP fault";
}

std::string attribute_escape(std::string_view text) {
    std::string out;
    // Adds only the double quote to xml_escape, because the namespace is written inside a
    // double-quoted attribute; single quotes pass unchanged.
    for (char c : xml_escape(text)) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Held only while the map is read or written, never during a network fetch; two threads missing at
// once may both fetch, and the later insert_or_assign wins.
std::mutex g_cache_mutex;
// Keyed by the center address as given (GBK); std::less<> lets find take a string_view without
// building a string.
std::map<std::string, ServiceDescription, std::less<>> g_cache;

// Requests to the center follow redirects only within the same scheme, host
// and port: the call carries the institution's key, which goes nowhere else.
platform::HttpResponse center_get(const std::string& url, std::chrono::milliseconds timeout) {
    platform::HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    request.redirects = platform::Redirects::same_origin;
    return platform::http_request(request);
}

ServiceDescription fetch_description(const std::string& url, std::chrono::milliseconds timeout) {
    // A transport failure, a non-2xx status or an unreadable description throws, so call_sbiz
    // caches nothing for that attempt.
    const platform::HttpResponse r = center_get(url, timeout);
    if (!r.ok) throw SoapError(gbk_of(r.error));
    if (r.status < 200 || r.status > 299)
        throw SoapError(gbk_of("service description " + url + ": " + status_text(r)));
    ServiceDescription service = read_service_description(r.body, url);
    if (!service.schema_location.empty()) {
        // A schema that cannot be read leaves the usual unqualified members.
        const platform::HttpResponse s = center_get(service.schema_location, timeout);
        // A non-schema body, for which read_schema_qualified gives nullopt, also leaves
        // qualified_members as it was.
        if (s.ok && s.status >= 200 && s.status <= 299)
            if (auto qualified = read_schema_qualified(s.body)) service.qualified_members = *qualified;
    }
    return service;
}

}  // namespace

std::string default_center_address() {
    // Plain concatenation, so kDefaultServiceHost must carry the scheme and no trailing slash,
    // since kServicePath begins with "/".
    return std::string(kDefaultServiceHost) + std::string(kServicePath) + "?WSDL";
}

std::string center_web_base(std::string_view center_address) {
    return remove_all(center_address, std::string(kServicePath) + "?WSDL", true);
}

std::string xml_escape(std::string_view text) {
    std::string out;
    // Reserves an eighth extra for the longer entities, which spares most regrowth when few
    // characters need escaping.
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;  // kept through the receiver's line-end normalisation
            default: out += c;
        }
    }
    return out;
}

std::string resolve_url(std::string_view base, std::string_view reference) {
    // Any reference containing "://" counts as absolute and is returned unchanged.
    if (reference.find("://") != std::string_view::npos) return std::string(reference);
    const auto scheme_end = base.find("://");
    // A base without a scheme is read as starting with its authority.
    const size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    // The origin runs up to the first slash after the authority; a base with no such slash has an
    // empty path.
    const auto path_start = std::min(base.find('/', authority_start), base.size());
    const std::string_view origin = base.substr(0, path_start);
    std::string_view path = base.substr(path_start);
    // The base's query and fragment are dropped; an empty path becomes "/", so a relative
    // reference still gets a leading slash.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "/";
    // A reference starting with "/" replaces the whole path; one starting with "?" keeps the path
    // and replaces the query.
    if (!reference.empty() && reference.front() == '/') return std::string(origin).append(reference);
    if (!reference.empty() && reference.front() == '?')
        return std::string(origin).append(path).append(reference);
    // Otherwise the reference replaces the last path segment: path "/a/b" and reference "c.xsd"
    // give the origin followed by "/a/c.xsd".
    return std::string(origin).append(path.substr(0, path.rfind('/') + 1)).append(reference);
}

ServiceDescription read_service_description(std::string_view wsdl, std::string_view url) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(wsdl.data(), wsdl.size());
    if (!parsed) throw SoapError(std::string("the service description is not XML: ") + parsed.description());
    const pugi::xml_node definitions = doc.document_element();
    // Only the local name is checked, so a definitions root under any prefix is accepted.
    if (!is(definitions, "definitions")) throw SoapError("the center's answer is not a service description");

    const std::string missing = "port " + std::string(kPortName) + " of service " + std::string(kServiceName) +
                                " is not in the service description";
    // A missing service and a missing port give the same message, which names both.
    const pugi::xml_node service = child(definitions, "service", kServiceName);
    const pugi::xml_node port = service ? child(service, "port", kPortName) : pugi::xml_node();
    if (!port) throw SoapError(missing);
    std::string endpoint;
    // The first address child with a non-empty location is taken, whatever its prefix, so
    // soap12:address serves as well as soap:address.
    for (pugi::xml_node c = port.first_child(); c && endpoint.empty(); c = c.next_sibling())
        if (is(c, "address")) endpoint = c.attribute("location").value();
    if (endpoint.empty()) throw SoapError(missing + " with an address");

    ServiceDescription out;
    out.endpoint = resolve_url(url, endpoint);
    out.request_namespace = definitions.attribute("targetNamespace").value();
    // Without a targetNamespace on definitions, kCenterNamespace applies; the request part's
    // prefix may replace it below.
    if (out.request_namespace.empty()) out.request_namespace = kCenterNamespace;

    // The SOAP action of the operation in the port's binding.
    const std::string_view binding_name = local_name(port.attribute("binding").value());
    // The binding is found by the local part of the port's binding attribute. Any missing step
    // leaves soap_action "", which call_sbiz sends as an empty quoted SOAPAction.
    if (pugi::xml_node binding = child(definitions, "binding", binding_name))
        if (pugi::xml_node operation = child(binding, "operation", kOperation))
            if (pugi::xml_node soap_operation = child(operation, "operation"))
                out.soap_action = soap_operation.attribute("soapAction").value();

    // The request element: the part of the operation's input message.
    for (pugi::xml_node port_type = child(definitions, "portType"); port_type;
         port_type = port_type.next_sibling()) {
        // The walk starts at the first portType and then visits every later sibling, so siblings
        // that are not portType are skipped here.
        if (!is(port_type, "portType")) continue;
        const pugi::xml_node operation = child(port_type, "operation", kOperation);
        const pugi::xml_node input = operation ? child(operation, "input") : pugi::xml_node();
        // The first portType that has the operation and its input ends the loop, even when its
        // message or part is missing; the request element then stays "sbiz".
        if (!input) continue;
        const pugi::xml_node message = child(definitions, "message", local_name(input.attribute("message").value()));
        const pugi::xml_node part = message ? child(message, "part") : pugi::xml_node();
        const std::string_view element = part ? part.attribute("element").value() : "";
        if (!element.empty()) {
            out.request_element = std::string(local_name(element));
            // The element's prefix is resolved where the part stands, so a declaration on the
            // message or on definitions counts; an unbound prefix keeps the earlier namespace.
            const std::string ns = namespace_of(part, prefix_of(element));
            if (!ns.empty()) out.request_namespace = ns;
        }
        break;
    }

    // The schema of the request element: inline, or imported from elsewhere.
    if (pugi::xml_node types = child(definitions, "types")) {
        // A schema that declares the request element inline in the request namespace decides
        // qualified_members and clears any import found in an earlier schema, ending the search.
        for (pugi::xml_node schema = types.first_child(); schema; schema = schema.next_sibling()) {
            if (!is(schema, "schema")) continue;
            if (out.request_namespace == schema.attribute("targetNamespace").value() &&
                child(schema, "element", out.request_element)) {
                out.qualified_members = std::string_view(schema.attribute("elementFormDefault").value()) == "qualified";
                out.schema_location.clear();
                break;
            }
            // Otherwise the first import of the request namespace that has a schemaLocation is
            // kept, and later imports do not replace it; fetch_description reads qualification
            // from that schema.
            for (pugi::xml_node import = schema.first_child(); import; import = import.next_sibling()) {
                if (is(import, "import") && out.request_namespace == import.attribute("namespace").value() &&
                    *import.attribute("schemaLocation").value() && out.schema_location.empty())
                    out.schema_location = resolve_url(url, import.attribute("schemaLocation").value());
            }
        }
    }
    return out;
}

std::optional<bool> read_schema_qualified(std::string_view xsd) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xsd.data(), xsd.size())) return std::nullopt;
    const pugi::xml_node schema = doc.document_element();
    if (!is(schema, "schema")) return std::nullopt;
    // A schema without elementFormDefault gives false, the unqualified default of XML Schema.
    return std::string_view(schema.attribute("elementFormDefault").value()) == "qualified";
}

std::string sbiz_envelope(const ServiceDescription& service, const SbizArguments& a) {
    // The request element always carries the tns prefix; the arg members carry it only when the
    // schema says qualified, and are otherwise in no namespace.
    const std::string member_prefix = service.qualified_members ? "tns:" : "";
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    out += "<soapenv:Envelope xmlns:soapenv=\"";
    out += kSoapEnvelopeNamespace;
    out += "\" xmlns:tns=\"" + attribute_escape(service.request_namespace) + "\"><soapenv:Body>";
    out += "<tns:" + service.request_element + ">";
    // Members go out in the order arg0 to arg4, each escaped as character data.
    const std::string* members[] = {&a.arg0, &a.arg1, &a.arg2, &a.arg3, &a.arg4};
    for (int i = 0; i < 5; ++i) {
        const std::string tag = member_prefix + "arg" + std::to_string(i);
        out += "<" + tag + ">" + xml_escape(*members[i]) + "</" + tag + ">";
    }
    out += "</tns:" + service.request_element + "></soapenv:Body></soapenv:Envelope>";
    return out;
}

std::string read_sbiz_answer(const platform::HttpResponse& r) {
    // Checked in order: a transport failure, then a SOAP envelope with a Body, then a fault, then
    // the HTTP status, then an empty Body.
    if (!r.ok) throw SoapError(gbk_of(r.error));
    const bool success = r.status >= 200 && r.status <= 299;
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(r.body.data(), r.body.size());
    const pugi::xml_node envelope = doc.document_element();
    const pugi::xml_node body = is(envelope, "Envelope") ? child(envelope, "Body") : pugi::xml_node();
    if (!parsed || !body) {
        // When the body is not SOAP, a failed HTTP status is reported in preference to the parse
        // or structure problem.
        if (!success) throw SoapError(gbk_of(status_text(r)));
        throw SoapError(parsed ? "the center's answer is not a SOAP message"
                               : std::string("the center's answer is not XML: ") + parsed.description());
    }
    // The answer is the first element child of Body; whitespace text and comments before it are
    // skipped.
    pugi::xml_node answer = body.first_child();
    while (answer && answer.type() != pugi::node_element) answer = answer.next_sibling();
    // A fault is reported by its own text even under a non-2xx status, since SOAP 1.1 over HTTP
    // sends faults with status 500.
    if (is(answer, "Fault")) throw SoapError(gbk_of(fault_text(answer)));
    if (!success) throw SoapError(gbk_of(status_text(r)));
    if (!answer) throw SoapError("the center's answer has an empty SOAP body");
    const pugi::xml_node result = child(answer, "return");
    // A missing `return` element gives "" rather than an error.
    return result ? text_of(result) : std::string();
}

std::string call_sbiz(std::string_view center_address, const SbizArguments& gbk_arguments,
                      std::chrono::milliseconds timeout) {
    // A copy is taken under the lock, so the network work below runs without holding it.
    std::optional<ServiceDescription> service;
    {
        std::lock_guard lock(g_cache_mutex);
        if (auto it = g_cache.find(center_address); it != g_cache.end()) service = it->second;
    }
    if (!service) {
        // The address is converted to UTF-8 for the transport; if the fetch throws, nothing is
        // cached and the next call fetches again.
        service = fetch_description(platform::gbk_to_utf8(center_address), timeout);
        std::lock_guard lock(g_cache_mutex);
        g_cache.insert_or_assign(std::string(center_address), *service);
    }
    SbizArguments utf8{platform::gbk_to_utf8(gbk_arguments.arg0), platform::gbk_to_utf8(gbk_arguments.arg1),
                       platform::gbk_to_utf8(gbk_arguments.arg2), gbk_arguments.arg3,
                       platform::gbk_to_utf8(gbk_arguments.arg4)};
    platform::HttpRequest request;
    request.method = "POST";
    request.url = service->endpoint;
    // The SOAPAction value is the action in double quotes, as SOAP 1.1 requires, and two bare
    // quotes when the description names none.
    request.headers = {{"Content-Type", "text/xml; charset=UTF-8"}, {"SOAPAction", "\"" + service->soap_action + "\""}};
    request.body = sbiz_envelope(*service, utf8);
    request.timeout = timeout;
    request.redirects = platform::Redirects::same_origin;
    const platform::HttpResponse r = platform::http_request(request);
    // read_sbiz_answer throws SoapError on any failure; its UTF-8 result is converted back to GBK
    // for the caller.
    return gbk_of(read_sbiz_answer(r));
}

// Erases only that key, and does nothing for an address not cached; the next call_sbiz for it
// fetches the description again.
void forget_service_description(std::string_view center_address) {
    std::lock_guard lock(g_cache_mutex);
    if (auto it = g_cache.find(center_address); it != g_cache.end()) g_cache.erase(it);
}

void forget_service_descriptions() {
    std::lock_guard lock(g_cache_mutex);
    g_cache.clear();
}

}  // namespace vorla::center
