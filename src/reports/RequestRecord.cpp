#include "reports/RequestRecord.h"

#include "platform/TextCodec.h"
#include "platform/TextHelpers.h"

namespace kx {

HttpRequestRecord RecordRequest(std::string method, std::string url, const HttpResult& reply,
                                const std::vector<std::string>& replyLines) {
    HttpRequestRecord r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.status = reply.status;
    r.reason = reply.reason;
    if (!reply.completed) r.error = reply.error;
    for (const auto& line : replyLines) {
        if (r.replyStart.size() == kReplyStartLines) break;
        const std::string text = TrimTrailingBlanks(line);
        if (TrimBlanks(text).empty()) continue;
        r.replyStart.push_back(Utf8Length(text) > kReplyStartLineChars
                                   ? Utf8Left(text, kReplyStartLineChars) + "..."
                                   : text);
    }
    return r;
}

std::string RequestStatusText(const HttpRequestRecord& record) {
    if (!record.error.empty()) return "no reply: " + record.error;
    if (record.status == 0) return "no reply";
    std::string text = std::to_string(record.status);
    if (!record.reason.empty()) text += " " + record.reason;
    return text;
}

}  // namespace kx
