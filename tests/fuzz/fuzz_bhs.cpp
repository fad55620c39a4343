// Replies of the BHS web server and the proxy setting: any reply parses,
// and what is parsed holds only what one list line can give.
#include "FuzzSupport.h"
#include "platform/TextCodec.h"
#include "platform/TextFiles.h"
#include "platform/TextHelpers.h"
#include "services/BhsAccount.h"
#include "services/DataUpdate.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool OneLine(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = kxfuzz::AsText(data, size);

    const std::string text = kx::BhsReplyText(body);

    const std::size_t lines = kx::SplitLines(text).size();
    const std::vector<kx::BhsAccount> accounts = kx::ParseAccountList(text);
    FUZZ_CHECK(accounts.size() <= lines);
    for (const auto& a : accounts) {
        FUZZ_CHECK(OneLine(a.id) && OneLine(a.name));
        FUZZ_CHECK(a.id.find('"') == std::string::npos);
        FUZZ_CHECK(text.find(a.id) != std::string::npos && text.find(a.name) != std::string::npos);
        const std::string entry = kx::AccountEntryText(a);
        FUZZ_CHECK(entry.starts_with(a.name) && entry.ends_with(a.id));
        FUZZ_CHECK(kx::NameMatchesCompany(a.name, kx::AsciiUpper(a.name)));
    }

    const std::string id = kx::ParseNewAccountId(text);
    FUZZ_CHECK(OneLine(id) && id.find('"') == std::string::npos);
    FUZZ_CHECK(text.find(id) != std::string::npos);

    // A failed reply always has a reason to show.
    kx::HttpResult reply;
    reply.completed = size > 0 && (data[0] & 1);
    reply.status = size > 1 ? data[1] * 4 : 0;
    reply.reason = text.substr(0, 40);
    reply.error = reply.completed ? "" : "Connection refused";
    if (!kx::BhsReplyOk(reply)) FUZZ_CHECK(!kx::BhsFailureReason(reply).empty());

    // The proxy port of the settings: accepted only as 0..65535.
    kx::Settings settings;
    const auto cut = text.find('\n');
    settings.proxy = text.substr(0, cut);
    settings.port = cut == std::string::npos ? "" : text.substr(cut + 1);
    std::string proxy;
    const kx::Status st = kx::UpdateProxy(settings, proxy);
    if (!st.ok) FUZZ_CHECK(proxy.empty() && !st.message.empty());
    if (st.ok && !proxy.empty()) {
        const long port = std::stol(proxy.substr(proxy.rfind(':') + 1));
        FUZZ_CHECK(port >= 0 && port <= 65535);
    }

    // The reply as the list shows it is well-formed UTF-8 (checked last, so
    // a reply that breaks it still has every check above).
    FUZZ_CHECK(kx::DecodeText(std::string(kBom) + text) == text);
    return 0;
}
