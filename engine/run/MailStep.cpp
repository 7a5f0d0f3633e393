#include "MailStep.h"

#include "engine/net/MailMessage.h"
#include "engine/net/SmtpClient.h"
#include "engine/zip/ZipArchive.h"
#include "platform/FileKind.h"
#include "platform/ReadFile.h"
#include "platform/SystemError.h"

#include <memory>
#include <tuple>
#include <unistd.h>

namespace {

const std::string SmtpStepError = "E-mail log step: SMTP error sending log file. ERROR: ";
const std::string ReadStepError = "E-mail log step: Error reading log file for sending. ERROR: ";

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

SmtpSecurity securityOf(int32_t mailSecurity) {
    switch (mailSecurity) {
    case 1:
        return SmtpSecurity::ImplicitTls;
    case 2:
        return SmtpSecurity::StartTls;
    default:
        return SmtpSecurity::None;
    }
}

// Characters on the last line of a header built so far.
size_t lastLineLength(const std::string& header) {
    const size_t lf = header.rfind('\n');
    return lf == std::string::npos ? header.size() : header.size() - lf - 1;
}

// Connection, envelope and headers of the message; the body and attachment come later.
SmtpRequest makeRequest(const RunContext& ctx, const std::string& subjectTag) {
    const TGBAKTask& task = ctx.Task;
    SmtpRequest request;
    request.host = RemoveControlChars(task.SMTP);
    request.port = task.SMTPport;
    request.security = securityOf(task.MailSecurity);
    request.user = task.SMTPuser;
    request.password = task.SMTPpass;
    request.extraCaFile = ctx.Options.MailCAFile;

    // A sender text may hold a list (the task's recipients when no sender is set): the envelope can carry
    // only one address, so the first one is the sender.
    const std::vector<MailAddress> senders =
        ParseAddressList(ctx.Options.SenderEmail.empty() ? task.Address : ctx.Options.SenderEmail);
    MailAddress sender{RemoveControlChars(ctx.Options.SenderName.empty() ? ctx.Options.Title : ctx.Options.SenderName),
                       senders.empty() ? std::string() : senders.front().address};
    request.envelopeFrom = sender.address;

    // Names and the subject that are not plain ASCII go out as RFC 2047 encoded words; each gets the length of
    // the header line it starts on, so that its folded lines stay short.
    std::string to = "To: ";
    for (const MailAddress& recipient : ParseAddressList(task.Address)) {
        request.recipients.push_back(recipient.address);
        if (to.size() > 4)
            to += ", ";
        to += FormatMailbox(recipient, lastLineLength(to));
    }
    const std::string subject = MailSubject(task.EmailSubject, ctx.Options.Title, subjectTag, ctx.TaskNumber);
    request.headers = {"From: " + FormatMailbox(sender, 6), to,
                       "Subject: " + EncodeHeaderText(RemoveControlChars(subject), 9),
                       "Date: " + MailDate(appClock().now()), "Message-ID: " + MakeMessageId(sender.address)};
    return request;
}

// Zips the log into logPath + ".zip" (replacing an older archive); returns the archive's path, or an
// empty text when it was not written.
std::string zipLog(RunContext& ctx, const std::string& logPath) {
    const std::string archive = logPath + ".zip";
    if (PathExists(archive))
        std::ignore = ::unlink(archive.c_str());
    const Status zipped = AddToZip(archive, {{logPath, baseName(logPath)}}, "");
    if (zipped)
        return archive;
    ctx.Trace("Can't zip log file for sending. " + zipped.error());
    return {};
}

// Sends, and sends again where the server lacks what was asked for: without TLS STARTTLS would have
// brought, then without credentials (never sent over an unencrypted connection in that case), and
// without credentials when the server lists no LOGIN mechanism.
SmtpResult sendMessage(RunContext& ctx, SmtpRequest request, std::unique_ptr<SmtpClient>& client) {
    const auto attempt = [&] {
        client = std::make_unique<SmtpClient>([&ctx] {
            ctx.Trace("SMTP server connected.");
            ctx.Trace("Trying to send MAIL message.");
        });
        ctx.Trace("Trying to connect to SMTP server.");
        return client->send(request);
    };
    SmtpResult result = attempt();
    if (result.startTlsUnavailable) {
        ctx.Trace("SMTP server did not start TLS (STARTTLS not offered or refused): sending without TLS and "
                  "without authentication.");
        request.security = SmtpSecurity::None;
        request.user.clear();
        request.password.clear();
        result = attempt();
    }
    if (result.loginUnavailable) {
        ctx.Trace("SMTP server offers no LOGIN authentication: sending without authentication.");
        request.user.clear();
        request.password.clear();
        result = attempt();
    }
    return result;
}

void deleteZippedLog(RunContext& ctx, const std::string& archive) {
    ctx.Trace("Trying to delete zipped log file.");
    if (!PathExists(archive))
        return;
    ctx.Trace(::unlink(archive.c_str()) == 0 ? "Deleted zipped log file." : "Error deleting zipped log file.");
}

} // namespace

void MailLog(RunContext& ctx, const std::string& logPath, const std::string& subjectTag) {
    SmtpRequest request = makeRequest(ctx, subjectTag);
    const int32_t mode = ctx.Options.EmailMode;
    bool readable = true;
    if (mode == static_cast<int32_t>(EmailForm::Html)) {
        ctx.Trace("Trying to read" + subjectTag + " log file for sending.");
        std::string text;
        const int readError = ReadWholeFile(logPath, text);
        const std::string error = readError == 0 ? std::string() : SystemErrorText(readError);
        readable = readError == 0;
        if (readable) {
            request.htmlBody = HtmlBody(text);
            ctx.Trace("Log file read for sending.");
        } else {
            ctx.Trace("Can't read log file for sending. ERROR: " + error);
            ctx.AddRunError(ReadStepError + error);
        }
    } else if (mode == static_cast<int32_t>(EmailForm::AttachedLog)) {
        if (PathExists(logPath))
            request.attachmentPath = logPath;
    } else if (mode == static_cast<int32_t>(EmailForm::AttachedZippedLog)) {
        request.attachmentPath = zipLog(ctx, logPath);
    }

    std::unique_ptr<SmtpClient> client;
    if (readable) {
        const SmtpResult result = sendMessage(ctx, std::move(request), client);
        if (result.ok) {
            ctx.Trace("MAIL message sent.");
        } else {
            ctx.Trace("Error sending message body. ERROR: " + result.error);
            ctx.AddRunError(SmtpStepError + result.error);
        }
    }

    ctx.Trace("Trying to disconnect from SMTP server.");
    if (client && client->connected()) {
        client->disconnect();
        ctx.Trace("SMTP server disconnected.");
    }
    client.reset();
    if (mode == static_cast<int32_t>(EmailForm::AttachedZippedLog))
        deleteZippedLog(ctx, logPath + ".zip");
    ctx.Trace("Task completed.");
}
