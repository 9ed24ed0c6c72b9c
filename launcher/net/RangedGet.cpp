#include "launcher/net/RangedGet.h"

#include "launcher/base/Crc32.h"
#include "launcher/net/Endpoint.h"
#include "launcher/net/TransferGate.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

namespace {

// A request that receives nothing for this long has stalled: the transfers' stall time, at most 10 s.
long stallSeconds()
{
    const auto stall = std::chrono::duration_cast<std::chrono::seconds>(CurrentHttpTimeouts().stall).count();
    return std::clamp<long>(static_cast<long>(stall), 1, 10);
}

// What one transfer has learnt so far; the header checks stop it before any body byte is taken.
struct Transfer {
    uint64_t requested = 0;
    const RangedGet::DataFunction* data = nullptr;
    int error = RANGED_OK;
    bool headersChecked = false;
    long status = 0;
    std::optional<long long> contentLength;
    uint64_t received = 0;
    uint32_t crc = 0;
    uint64_t capChanges = 0; // TransferCapChanges() when the request started

    bool checkHeaders()
    {
        headersChecked = true;
        if (status == 0)
            error = RANGED_NO_STATUS;
        else if (status != 200 && status != 206)
            error = RANGED_STATUS_BASE + static_cast<int>(status);
        else if (!contentLength)
            error = RANGED_NO_LENGTH;
        else if (requested == 0)
            error = RANGED_UNEXPECTED_LENGTH;
        else if (*contentLength <= 0)
            error = RANGED_EMPTY_LENGTH;
        else if (static_cast<uint64_t>(*contentLength) != requested)
            error = RANGED_WRONG_LENGTH;
        return error == RANGED_OK;
    }

    static size_t onHeader(char* line, size_t, size_t size, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        const QByteArray text = QByteArray(line, static_cast<qsizetype>(size)).trimmed();
        if (text.startsWith("HTTP/")) {
            t->status = text.split(' ').value(1).toLong();
            t->contentLength.reset();
        } else if (text.toLower().startsWith("content-length:")) {
            bool ok = false;
            const long long value = text.mid(15).trimmed().toLongLong(&ok);
            if (ok)
                t->contentLength = value;
        } else if (text.isEmpty() && !(t->status >= 300 && t->status < 400) && t->status != 100) {
            // End of the final response's headers.
            if (!t->checkHeaders())
                return 0;
        }
        return size;
    }

    static size_t onData(char* data, size_t, size_t size, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        // Once paused, nothing more is written: curl would go on handing over what the socket holds
        // (megabytes at a capped rate), and the files would grow at disk speed well after the pause. The loop
        // in run() sees the pause before it reads the ending, so the refused piece costs no attempt. A cap
        // changed since the request started ends it the same way: the pieces its socket holds, each paced
        // at the new cap, would keep run() from seeing the change for seconds.
        if (TransfersPaused() || TransferCapChanges() != t->capChanges)
            return 0;
        if (!t->headersChecked && !t->checkHeaders())
            return 0;
        t->received += size;
        t->crc = Crc32(t->crc, data, size);
        if (!(*t->data)(data, size, t->received)) {
            t->error = RANGED_REFUSED;
            return 0;
        }
        // The piece is taken whole; a pause that cuts the wait short refuses the next one.
        TakeTransferAllowance(size);
        return size;
    }
};

int transportError(CURLcode rc, const Transfer& transfer)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return RANGED_CONNECT_FAILED;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return RANGED_REQUEST_FAILED;
    case CURLE_SEND_ERROR:
        return RANGED_SEND_FAILED;
    case CURLE_OPERATION_TIMEDOUT:
        return RANGED_TIMED_OUT;
    case CURLE_TOO_MANY_REDIRECTS:
        return RANGED_REDIRECT_LOOP;
    default:
        return transfer.status == 0 ? RANGED_NO_RESPONSE : RANGED_READ_FAILED;
    }
}

} // namespace

struct RangedGet::Request {
    std::chrono::steady_clock::time_point due;
    QString path; // with the query, below the host's base
    DataFunction data;
    DoneFunction done;
    Transfer transfer;
    CurlSession* session = nullptr;
    HostPool::HostSet avoid = 0;
    HostPool::HostSet exclude = 0;
    int host = -1;
};

RangedGet::RangedGet(const QString& host, uint16_t port, int connections)
    : RangedGet(std::make_shared<HostPool>(QStringList{host}), port, connections)
{
}

RangedGet::RangedGet(std::shared_ptr<HostPool> hosts, uint16_t port, int connections)
    : m_hosts(std::move(hosts)), m_connectionsPerHost(std::max(1, connections))
{
    for (int i = 0; i < m_hosts->size(); ++i) {
        Endpoint endpoint = ParseHostSetting(m_hosts->host(i));
        // The port stands for plain http's; a host of another scheme without a port is reached on that
        // scheme's own default (https on 443), never on port 80.
        if (!endpoint.authority.contains(QLatin1Char(':')) && endpoint.scheme == QLatin1String("http") &&
            port != 80)
            endpoint.authority += QStringLiteral(":%1").arg(port);
        m_bases.push_back(endpoint.scheme + QLatin1String("://") + endpoint.authority + endpoint.basePath);
    }
    const int total = m_connectionsPerHost * std::max(1, m_hosts->size());
    m_multi = curl_multi_init();
    if (m_multi != nullptr) {
        // The pool keeps each host to its share; mirrors may differ only by their port, which curl's own
        // limit per host name would count as one host.
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(total));
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, static_cast<long>(total));
    }
    for (int i = 0; i < total && !m_bases.empty(); ++i) {
        auto session = std::make_unique<CurlSession>();
        if (!session->isValid())
            continue;
        CURL* curl = session->handle();
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 60L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stallSeconds());
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, TransferBufferSize());
        session->shareTransferCap(total);
        // A pause ends a transfer that is waiting for its next byte too, as a stop does.
        session->setAbortCheck(
            [this] { return TransfersPaused() || (m_stopRequested && m_stopRequested()); });
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "VessariaOnline HTTP Client/1.0");
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        m_idle.push_back(session.get());
        m_sessions.push_back(std::move(session));
    }
}

RangedGet::~RangedGet()
{
    for (const auto& request : m_active) {
        curl_multi_remove_handle(m_multi, request->session->handle());
        m_hosts->ended(request->host);
    }
    if (m_multi != nullptr)
        curl_multi_cleanup(m_multi);
}

void RangedGet::setStopCheck(std::function<bool()> stopRequested)
{
    // The sessions ask it through the abort check they were given at the start.
    m_stopRequested = std::move(stopRequested);
}

std::unique_ptr<RangedGet::Request> RangedGet::makeRequest(const QString& path, uint64_t first,
                                                           uint64_t length, DataFunction data,
                                                           DoneFunction done, std::chrono::milliseconds delay,
                                                           HostPool::HostSet avoid,
                                                           HostPool::HostSet exclude) const
{
    auto request = std::make_unique<Request>();
    request->due = std::chrono::steady_clock::now() + delay;
    const uint64_t last = length == 0 ? first : first + length - 1;
    request->path = QStringLiteral("%1?begin=%2&end=%3").arg(path).arg(first).arg(last);
    request->avoid = avoid;
    request->exclude = exclude;
    request->data = std::move(data);
    request->done = std::move(done);
    request->transfer.requested = length;
    return request;
}

void RangedGet::add(const QString& path, uint64_t first, uint64_t length, DataFunction data,
                    DoneFunction done, std::chrono::milliseconds delay, HostPool::HostSet avoid)
{
    m_queue.push_back(makeRequest(path, first, length, std::move(data), std::move(done), delay, avoid));
}

std::vector<RangedGet::HostAnswer> RangedGet::getFromEach(const QString& path, uint64_t first,
                                                          uint64_t length)
{
    std::vector<HostAnswer> answers(static_cast<size_t>(m_hosts->size()));
    const HostPool::HostSet inUse = m_hosts->all();
    for (int host = 0; host < m_hosts->size(); ++host) {
        if ((inUse & HostPool::bit(host)) == 0)
            continue;
        HostAnswer& answer = answers[static_cast<size_t>(host)];
        answer.bytes.resize(static_cast<qsizetype>(length));
        answer.code = RANGED_PAUSED;
        const auto data = [&answer](const char* bytes, size_t size, uint64_t received) {
            if (received > static_cast<uint64_t>(answer.bytes.size()))
                return false;
            std::memcpy(answer.bytes.data() + (received - size), bytes, size);
            return true;
        };
        // Hosts that have not answered a moment after the first one did are not waited for: a host that
        // takes the connection and sends nothing would hold the job for the whole stall time.
        const auto done = [this, &answer](int code, uint32_t, int) {
            answer.code = code;
            if (code == RANGED_OK && !m_deadline)
                m_deadline = std::chrono::steady_clock::now() + kOthersWait;
        };
        m_queue.push_back(makeRequest(path, first, length, data, done, std::chrono::milliseconds(0), 0,
                                      ~HostPool::bit(host)));
    }
    run();
    m_deadline.reset();
    for (HostAnswer& answer : answers) {
        if (answer.code == RANGED_PAUSED && !m_paused)
            answer.code = RANGED_STOPPED;
    }
    return answers;
}

void RangedGet::start(std::unique_ptr<Request> request, CurlSession* session)
{
    request->session = session;
    request->transfer.data = &request->data;
    request->transfer.capChanges = TransferCapChanges();
    m_hosts->started(request->host);
    session->prepareGet(BuildUrl(m_bases[static_cast<size_t>(request->host)], request->path));
    CURL* curl = session->handle();
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &request->transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request->transfer);
    curl_multi_add_handle(m_multi, curl);
    m_active.push_back(std::move(request));
}

std::chrono::milliseconds RangedGet::startDue()
{
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if ((*it)->due > now) {
            next = std::min(next, (*it)->due);
            ++it;
            continue;
        }
        if (m_idle.empty())
            break;
        const HostPool::Choice choice = m_hosts->choose((*it)->avoid, (*it)->exclude, m_connectionsPerHost);
        if (choice.host < 0)
            break;
        if (choice.wait.count() > 0) {
            // Every host it may go to waits out a back-off: the request waits with it.
            (*it)->due = now + choice.wait;
            next = std::min(next, (*it)->due);
            ++it;
            continue;
        }
        (*it)->host = choice.host;
        CurlSession* session = m_idle.back();
        m_idle.pop_back();
        std::unique_ptr<Request> request = std::move(*it);
        it = m_queue.erase(it);
        start(std::move(request), session);
    }
    if (next == std::chrono::steady_clock::time_point::max())
        return std::chrono::milliseconds(0);
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - now));
}

void RangedGet::finish(CURL* handle, CURLcode rc)
{
    curl_multi_remove_handle(m_multi, handle);
    const auto it = std::find_if(m_active.begin(), m_active.end(),
                                 [handle](const auto& r) { return r->session->handle() == handle; });
    if (it == m_active.end())
        return;
    std::unique_ptr<Request> request = std::move(*it);
    m_active.erase(it);
    m_idle.push_back(request->session);
    m_hosts->ended(request->host);
    if (rc == CURLE_ABORTED_BY_CALLBACK && m_stopRequested && m_stopRequested()) {
        m_stopped = true;
        return;
    }
    Transfer& transfer = request->transfer;
    int code = transfer.error;
    request->session->reportSecureFailure(rc);
    if (code == RANGED_OK && rc != CURLE_OK)
        code = transportError(rc, transfer);
    if (code == RANGED_OK && !transfer.headersChecked && !transfer.checkHeaders())
        code = transfer.error;
    if (code == RANGED_OK && transfer.received != transfer.requested)
        code = RANGED_READ_FAILED;
    // A piece the caller refused says nothing of the host; the caller judges it.
    if (code == RANGED_OK)
        m_hosts->served(request->host);
    else if (code != RANGED_REFUSED)
        m_hosts->failed(request->host,
                        QStringLiteral("%1: %2").arg(m_hosts->host(request->host), Describe(code)));
    request->done(code, transfer.crc, request->host);
}

void RangedGet::run()
{
    m_stopped = false;
    if (m_multi == nullptr || m_sessions.empty()) {
        while (!m_queue.empty() && !m_stopped) {
            std::unique_ptr<Request> request = std::move(m_queue.front());
            m_queue.pop_front();
            request->done(RANGED_INIT_FAILED, 0, -1);
        }
        return;
    }
    m_paused = false;
    const uint64_t capChanges = TransferCapChanges();
    while (!m_stopped) {
        if ((m_stopRequested && m_stopRequested()) ||
            (m_deadline && std::chrono::steady_clock::now() >= *m_deadline)) {
            m_stopped = true;
            break;
        }
        const std::chrono::milliseconds untilNext = startDue();
        if (m_active.empty()) {
            if (m_queue.empty())
                break;
            // Only retries wait, for their pause: asleep in short steps, so that a stop is seen.
            std::this_thread::sleep_for(std::min(untilNext, std::chrono::milliseconds(100)));
            continue;
        }
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK)
            break;
        if (TransfersPaused() || TransferCapChanges() != capChanges) {
            // Before any ending is read: a transfer the pause (or a new cap) cut off is not a failed one.
            m_paused = true;
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                finish(message->easy_handle, message->data.result);
            if (m_stopped)
                break;
        }
        if (m_stopped || (running == 0 && m_queue.empty() && m_active.empty()))
            break;
        if (running > 0) {
            const auto wait = untilNext.count() > 0 ? std::min<long long>(untilNext.count(), 500) : 500;
            curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(wait), nullptr);
        }
    }
    // What is still open ends here, without its done function.
    for (const auto& request : m_active) {
        curl_multi_remove_handle(m_multi, request->session->handle());
        m_idle.push_back(request->session);
        m_hosts->ended(request->host);
    }
    m_active.clear();
    m_queue.clear();
}

int RangedGet::get(const QString& path, uint64_t first, uint64_t length, const DataFunction& data,
                   uint32_t* crc32)
{
    return getOn(path, first, length, data, 0, nullptr, crc32);
}

int RangedGet::getOn(const QString& path, uint64_t first, uint64_t length, const DataFunction& data,
                     HostPool::HostSet avoid, int* host, uint32_t* crc32)
{
    // Stays so only when the request ends without its done function (stopped).
    int result = RANGED_STOPPED;
    add(
        path, first, length, data,
        [&](int code, uint32_t crc, int answered) {
            result = code;
            if (host != nullptr)
                *host = answered;
            if (code == RANGED_OK && crc32 != nullptr)
                *crc32 = crc;
        },
        std::chrono::milliseconds(0), avoid);
    run();
    return m_paused ? RANGED_PAUSED : result;
}

bool RangedGet::IsConnectionFailure(int code)
{
    switch (code) {
    case RANGED_CONNECT_FAILED:
    case RANGED_SEND_FAILED:
    case RANGED_NO_RESPONSE:
    case RANGED_READ_FAILED:
    case RANGED_NO_STATUS:
    case RANGED_TIMED_OUT:
        return true;
    default:
        return false;
    }
}

QString RangedGet::Describe(int code)
{
    if (code >= RANGED_STATUS_BASE && code < RANGED_EMPTY_LENGTH)
        return QStringLiteral("HTTP %1").arg(code - RANGED_STATUS_BASE);
    switch (code) {
    case RANGED_CONNECT_FAILED:
        return QStringLiteral("cannot connect to the server");
    case RANGED_NO_RESPONSE:
    case RANGED_NO_STATUS:
        return QStringLiteral("the server did not answer");
    case RANGED_READ_FAILED:
        return QStringLiteral("the connection broke off");
    case RANGED_TIMED_OUT:
        return QStringLiteral("time-out: the server sent nothing for %1 s").arg(stallSeconds());
    case RANGED_REDIRECT_LOOP:
        return QStringLiteral("the server redirects in a loop");
    case RANGED_NO_LENGTH:
    case RANGED_EMPTY_LENGTH:
    case RANGED_UNEXPECTED_LENGTH:
    case RANGED_WRONG_LENGTH:
        return QStringLiteral("the answer's length is wrong");
    case RANGED_STOPPED:
        return QStringLiteral("the transfer was stopped");
    default:
        return QStringLiteral("the request failed");
    }
}

int RangedGet::getRetrying(const QString& path, uint64_t first, uint64_t length, const DataFunction& data,
                           int attempts, int* answered)
{
    // With mirrors an answer one host got wrong (an error status, a wrong length) may be right on another.
    const bool mirrored = m_hosts->size() > 1;
    const auto retried = [mirrored](int code) {
        return IsConnectionFailure(code) || (mirrored && code != RANGED_OK && code != RANGED_REFUSED &&
                                             code != RANGED_STOPPED && code != RANGED_PAUSED);
    };
    HostPool::HostSet failedOn = 0;
    int result = RANGED_STOPPED;
    // The pauses between attempts are the back-offs of the hosts that failed, waited out in run().
    for (int attempt = 1; attempt <= attempts * m_hosts->size(); ++attempt) {
        int host = -1;
        result = getOn(path, first, length, data, failedOn, &host);
        if (answered != nullptr)
            *answered = host;
        if (!retried(result))
            return result;
        if (host >= 0)
            failedOn |= HostPool::bit(host);
        // It has had its attempts once every host has failed it.
        if (attempt >= attempts && m_hosts->covers(failedOn))
            return result;
    }
    return result;
}
