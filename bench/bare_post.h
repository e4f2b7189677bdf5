// The baseline of the relay benchmarks: a bare libcurl POST of a SOAP body on
// one kept connection, the best a client can do against the same server.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vorla::bench {

class BarePost {
public:
    // POSTs `envelope` (kept by reference) to `url`; `ca_file`, when not empty,
    // is the only CA trusted.
    BarePost(std::string url, const std::string& envelope, std::string ca_file = {})
        : url_(std::move(url)), envelope_(envelope), ca_file_(std::move(ca_file)) {
        headers_ = curl_slist_append(headers_, "Content-Type: text/xml; charset=UTF-8");
        headers_ = curl_slist_append(headers_, "SOAPAction: \"\"");
        headers_ = curl_slist_append(headers_, "Expect:");
    }
    ~BarePost() {
        curl_easy_cleanup(handle_);
        curl_slist_free_all(headers_);
    }
    BarePost(const BarePost&) = delete;
    BarePost& operator=(const BarePost&) = delete;

    // One POST; true when it got status 200. The answer is in body().
    bool post() {
        body_.clear();
        curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(handle_, CURLOPT_POST, 1L);
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope_.size()));
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, envelope_.data());
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
        if (!ca_file_.empty()) {
            curl_easy_setopt(handle_, CURLOPT_CAINFO, ca_file_.c_str());
            curl_easy_setopt(handle_, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        long status = 0;
        const bool sent = curl_easy_perform(handle_) == CURLE_OK;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        return sent && status == 200;
    }

    const std::string& body() const { return body_; }

    // A libcurl write callback appending to the std::string it is given.
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }

private:
    CURL* handle_ = curl_easy_init();
    curl_slist* headers_ = nullptr;
    std::string url_;
    const std::string& envelope_;
    std::string ca_file_;
    std::string body_;
};

}  // namespace vorla::bench
