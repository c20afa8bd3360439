// Internal: the URL session over libcurl, and its transfers' handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/platform/Bytes.h"
#include "qor/platform/http/HttpRequest.h"
#include "qor/platform/http/HttpResponse.h"
#include "qor/platform/http/URLError.h"

namespace qor::platform {

class DispatchQueue;
class OpenFolder;

using HttpResult = std::expected<HttpResponse, URLError>;

struct HttpDownloadProgress {
    // Bytes in the file so far, including what a resumed download started with.
    std::int64_t bytesWritten = 0;
    // The full size, when the server announced it.
    std::optional<std::int64_t> bytesExpected;
    // The partial file the body is written into, which a reader may open while it grows; it is renamed onto the
    // destination when the body is complete.
    std::filesystem::path partialFile;

    bool operator==(const HttpDownloadProgress&) const = default;
};

struct HttpDownloadResult {
    // Status, headers, final URL and duration; the body is in the file, so `response.body` stays empty.
    HttpResponse response;
    // The destination, holding the whole body, for a 2xx answer. Other answers keep no file (and never
    // replace what the destination held).
    std::optional<std::filesystem::path> file;
    std::int64_t fileSize = 0;
    // The transfer continued a partial file (the server answered 206 to the resumed range).
    bool resumed = false;
};

using HttpDownloadOutcome = std::expected<HttpDownloadResult, URLError>;

struct HttpDownloadHandlers {
    // Optional; called with the latest counts, coalesced, always before the completion.
    std::function<void(const HttpDownloadProgress&)> progress;
    std::function<void(HttpDownloadOutcome)> completion;
};

namespace detail {
class HttpTransfer;
}

// A handle to one transfer of a session. Copies refer to the same transfer; an empty handle does nothing.
class HttpTask {
public:
    HttpTask() = default;

    bool valid() const { return transfer_ != nullptr; }
    // Unique within the process; 0 for an empty handle.
    std::uint64_t identifier() const;
    // Ends the transfer; its completion receives `cancelled`. No effect once it has completed.
    void cancel() const;
    // For downloads: cancels and hands the data that continues the download later (or nothing, when the
    // server's answer cannot be resumed) to `callback`, on the delegate queue, before the completion.
    // The partial file is kept exactly when resume data is produced.
    void cancelProducingResumeData(std::function<void(std::optional<Bytes>)> callback) const;

    friend bool operator==(const HttpTask& a, const HttpTask& b) { return a.transfer_ == b.transfer_; }

private:
    friend class HttpSession;
    explicit HttpTask(std::shared_ptr<detail::HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
    std::shared_ptr<detail::HttpTransfer> transfer_;
};

// The URL session: one libcurl multi handle, so any number of transfers share one driving thread, the
// connection cache and the TLS session cache. The session's own thread drives it; a blocking send() that
// finds the session idle drives it itself for the length of its request, which spares a small request two
// thread hand-offs. Only http and https are spoken (redirects included) and TLS certificates and host
// names are always verified. Bodies arrive as sent: nothing is decompressed. An answer whose header section
// holds a bare CR or a NUL or more than 1000 field lines, or whose header sections (interim answers and
// redirects included) pass 256 KiB, fails with badServerResponse.
//
// Callbacks of the asynchronous forms run on a dispatch queue (the session's serial delegate queue unless a
// call names another), never on the driving thread and never while a lock of the session is held. Time
// limits run on real time, because the network is real; durations are read from the installed clock.
class HttpSession {
public:
    struct Configuration {
        // Transfers (and so connections) running at once to one scheme, host and port; further requests
        // wait in line. Their inactivity limits start when they start; their whole-transfer limits run from
        // the call.
        long maxConnectionsPerHost = 6;
        // The whole-transfer limit used when a request gives none.
        double resourceTimeoutSeconds = HttpRequest::defaultResourceTimeoutSeconds;
        // Where asynchronous callbacks run; a new serial queue when absent.
        std::shared_ptr<DispatchQueue> delegateQueue;
        std::string label = "qor.platform.http";
    };

    // The process-wide session, created on first use and never destroyed.
    static HttpSession& shared();

    // Keeps every session of the process on this machine (tests): a request to any host but localhost,
    // 127.0.0.1 or [::1] then fails at once with cannotFindHost, before any name lookup.
    static void setLoopbackOnly(bool loopbackOnly);
    static bool loopbackOnly();

    explicit HttpSession(Configuration configuration);
    HttpSession() : HttpSession(Configuration{}) {}
    // Cancels what is still running (completions receive `cancelled`) and stops the session's thread.
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    const Configuration& configuration() const;

    // Sends and blocks until the answer is complete. Inside a task, cancelling the task ends the transfer
    // at once with `cancelled`; a task cancelled before the call sends nothing. Taken by value: a request
    // handed over is moved into the transfer, body and all.
    HttpResult send(HttpRequest request);

    // Starts the transfer and returns at once; `completion` runs once, on `queue` or the delegate queue.
    HttpTask start(HttpRequest request, std::function<void(HttpResult)> completion,
                   std::shared_ptr<DispatchQueue> queue = nullptr);
    // start() for a caller that blocks until the answer (a blocking call over several transfers): `completion` runs
    // on the thread that ends the transfer (the driver, or the caller when it is refused at once), as send()'s
    // does, so the waiter needs no pool thread to hear it. It must only record the answer and wake the waiter.
    HttpTask startAwaited(HttpRequest request, std::function<void(HttpResult)> completion);
    // start() for a caller whose thread has nothing else to do until the answer (a task's step that goes on in
    // the completion). On a worker outside any serial queue's job (not the main thread, nor a completion the
    // session delivered) whose pool has no job waiting for a thread, with no transfer in flight, this thread
    // drives the transfer itself as send() does, and `completion` runs here before the call returns: no hand-off
    // to the session thread and back. Otherwise it is start(). Only a fully idle session is taken: with transfers
    // in flight their driver serves this one too, where threads taking the role in turn would each cost a
    // hand-over. Inside a task, cancelling the task ends a driven transfer as it ends send()'s.
    HttpTask startOrDrive(HttpRequest request, std::function<void(HttpResult)> completion,
                          std::shared_ptr<DispatchQueue> queue = nullptr);
    // Marks the calling thread, for the scope's lifetime, as one that waits for what it starts (a blocking call
    // over started steps): startOrDrive then drives an idle session on it wherever it runs, as send() would.
    class CallerWaitsScope {
    public:
        CallerWaitsScope();
        ~CallerWaitsScope();
        CallerWaitsScope(const CallerWaitsScope&) = delete;
        CallerWaitsScope& operator=(const CallerWaitsScope&) = delete;

    private:
        bool previous_;
    };

    // Downloads the body into `destination`: it is written to a partial file next to the destination and
    // renamed onto it once complete, so the destination never holds a partial body. The request's
    // maxResponseBytes caps the file too (16 MiB unless raised: raise it for media). A failure after data
    // arrived carries resume data when the answer can be resumed (a GET answered 200 or 206 with an ETag
    // or Last-Modified validator).
    HttpTask download(HttpRequest request, std::filesystem::path destination, HttpDownloadHandlers handlers,
                      std::shared_ptr<DispatchQueue> queue = nullptr);
    // The same into `name` (a plain name) in `folder`: the partial file is made, renamed onto `name` and removed
    // through the open folder, never by path, so the file lands in the folder as it was opened (and checked) even
    // when its path names another folder or a link by then. The result's file is the name under folder.path().
    HttpTask download(HttpRequest request, const OpenFolder& folder, std::string name, HttpDownloadHandlers handlers,
                      std::shared_ptr<DispatchQueue> queue = nullptr);
    // Continues a download from resume data: asks for the rest with Range and If-Range, appends on 206 and
    // starts over on 200. The destination must be in the folder of the original download, where its
    // partial file lies.
    HttpTask resumeDownload(const Bytes& resumeData, std::filesystem::path destination, HttpDownloadHandlers handlers,
                            std::shared_ptr<DispatchQueue> queue = nullptr);

    // Transfers started and not yet completed.
    std::size_t activeTransferCount() const;

    struct Impl;

private:
    HttpTask startChecked(std::shared_ptr<detail::HttpTransfer> transfer,
                          std::expected<std::shared_ptr<const std::string>, URLError> origin);

    std::shared_ptr<Impl> impl_;
};

}  // namespace qor::platform
