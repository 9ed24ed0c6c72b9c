#include "EdgeConfig.h"

#include "ContainerBuilder.h"
#include "WebAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr const char* kSystemAuthorities = "/etc/ssl/certs/ca-certificates.crt";

// nginx's size notation, which max_size takes as it is.
bool validSize(const QString& size)
{
    static const QRegularExpression kSize(QStringLiteral("^[1-9][0-9]*[kKmMgG]?$"));
    return kSize.match(size).hasMatch();
}

// Directives nginx reads as one word: no blank, quote, brace or semicolon may end them early.
bool plainWord(const QString& text)
{
    static const QRegularExpression kUnsafe(QStringLiteral("[\\s\"';{}$\\\\]"));
    return !text.isEmpty() && !kUnsafe.match(text).hasMatch();
}

QString tlsLines(const WebAddress& origin, const QString& authorities)
{
    if (!origin.tls)
        return {};
    // nginx takes any certificate from an upstream unless told to check it; an edge that did would hand
    // players whatever a man in the middle served as the game.
    return QStringLiteral("    proxy_ssl_server_name on;\n"
                          "    proxy_ssl_name %1;\n"
                          "    proxy_ssl_verify on;\n"
                          "    proxy_ssl_verify_depth 4;\n"
                          "    proxy_ssl_trusted_certificate %2;\n"
                          "    proxy_ssl_session_reuse on;\n")
        .arg(origin.host, authorities);
}

} // namespace

EdgeConfigResult BuildEdgeConfig(const EdgeOptions& options)
{
    EdgeConfigResult result;
    WebAddress origin;
    if (!ParseWebAddress(options.origin, QStringLiteral("--origin"), WebPath::Allowed, origin, result.error))
        return result;
    if (options.port < 1 || options.port > 65535) {
        result.error = QStringLiteral("--port takes a port number from 1 to 65535");
        return result;
    }
    if (!validSize(options.maxSize)) {
        result.error = QStringLiteral("--max-size takes a size such as 500g, 800m or 2048k, not '%1'")
                           .arg(options.maxSize);
        return result;
    }
    if (!options.listen.isEmpty() && !plainWord(options.listen)) {
        result.error = QStringLiteral("--listen takes an address, not '%1'").arg(options.listen);
        return result;
    }
    const QString dir = QFileInfo(options.cacheDir).absoluteFilePath();
    if (options.cacheDir.isEmpty() || !plainWord(dir)) {
        result.error = QStringLiteral("--cache takes a folder whose path has no blank, quote or brace");
        return result;
    }
    const QString authorities = options.originCa.isEmpty() ? QString::fromLatin1(kSystemAuthorities)
                                                           : QFileInfo(options.originCa).absoluteFilePath();
    if (origin.tls && (!QFileInfo(authorities).isFile() || !plainWord(authorities))) {
        result.error = QStringLiteral("the authorities to check the origin's certificate with are not in %1")
                           .arg(authorities);
        return result;
    }
    // nginx creates the cache and temporary folders itself (owned by its workers' user) but not the
    // folder they are in, nor the one of its logs.
    if (!QDir().mkpath(dir + QStringLiteral("/logs"))) {
        result.error = QStringLiteral("cannot create %1/logs").arg(dir);
        return result;
    }
    const QString listen = options.listen.isEmpty()
                               ? QString::number(options.port)
                               : QStringLiteral("%1:%2").arg(options.listen).arg(options.port);
    // Regular-expression and named locations cannot put a path in proxy_pass: the rewrite adds the
    // origin's path (and drops the container query, which the slices' Range replaces).
    const QString upstream = QStringLiteral("%1://vs_origin").arg(origin.tls ? "https" : "http");
    const QString base = origin.path;

    // Ranged objects: slices of fixed size whose cache key leaves the query out, so that every launcher's
    // ranges, merged however it likes, meet the same slices; a slice missed by many launchers at once is
    // fetched once (the lock), and one fetched is checked with the origin after ten minutes (a 304 when
    // it did not change), so a republished file reaches players within that time.
    // Service files: from the origin on every request, so that a maintenance switch or a new version
    // number is seen at once; the copy kept is answered only while the origin fails.
    // Everything else (the launcher's page, its login API) passes through and is never kept: an answer
    // meant for one player must not reach another.
    result.config =
        NginxModuleLines() +
        QStringLiteral(
            "worker_processes auto;\n"
            "worker_rlimit_nofile 65536;\n"
            "pid %1/nginx.pid;\n"
            "error_log %1/logs/error.log warn;\n"
            "events { worker_connections 4096; }\n"
            "http {\n"
            "  log_format edge '$remote_addr - - [$time_local] \"$request\" $status $body_bytes_sent "
            "\"$http_referer\" \"$http_user_agent\" $upstream_cache_status';\n"
            "  access_log %1/logs/access.log edge;\n"
            "  client_body_temp_path %1/body-temp; proxy_temp_path %1/proxy-temp;\n"
            "  fastcgi_temp_path %1/fastcgi-temp; uwsgi_temp_path %1/uwsgi-temp; scgi_temp_path "
            "%1/scgi-temp;\n"
            "  default_type application/octet-stream;\n"
            "  sendfile on; tcp_nopush on; keepalive_requests 100000;\n"
            "  proxy_cache_path %1/cache levels=1:2 keys_zone=vs_edge:64m max_size=%2 inactive=30d "
            "use_temp_path=off;\n"
            "  upstream vs_origin {\n"
            "    server %3;\n"
            "    keepalive 64;\n"
            "  }\n"
            "  # The container query as the Range header the slices are cut from; a plain request keeps its "
            "own.\n"
            "  map $arg_begin $vs_range {\n"
            "    \"\" $http_range;\n"
            "    default \"bytes=$arg_begin-$arg_end\";\n"
            "  }\n"
            "  server {\n"
            "    listen %4;\n"
            "    proxy_http_version 1.1;\n"
            "    proxy_set_header Connection \"\";\n"
            "    proxy_set_header Host %5;\n"
            "%6"
            "    proxy_cache_lock on;\n"
            "    proxy_cache_lock_timeout 60s;\n"
            "    proxy_cache_lock_age 60s;\n"
            "    location ~* (\\.vsoc|\\.jrp|/launcher\\.ex_[0-9]+|/launcher\\.ex_[0-9]+\\.sig)$ {\n"
            "      set $vs_slice_range $vs_range;\n"
            "      more_set_input_headers \"Range: $vs_slice_range\";\n"
            "      rewrite ^(.*)$ %9$1? break;\n"
            "      slice %7;\n"
            "      proxy_cache vs_edge;\n"
            "      proxy_cache_key $uri$slice_range;\n"
            "      proxy_set_header Range $slice_range;\n"
            "      proxy_cache_valid 200 206 10m;\n"
            "      proxy_cache_revalidate on;\n"
            "      proxy_cache_use_stale error timeout updating http_500 http_502 http_503 http_504;\n"
            "      proxy_pass %8;\n"
            "    }\n"
            "    location ~* (\\.ini|\\.ver|\\.dat|/launcher\\.version)$ {\n"
            "      proxy_cache vs_edge;\n"
            "      proxy_cache_key $uri;\n"
            "      rewrite ^(.*)$ %9$1 break;\n"
            "      proxy_cache_bypass 1;\n"
            "      proxy_cache_valid 200 30d;\n"
            "      proxy_intercept_errors on;\n"
            "      error_page 500 502 503 504 = @vs_kept_copy;\n"
            "      proxy_pass %8;\n"
            "    }\n"
            "    location @vs_kept_copy {\n"
            "      proxy_cache vs_edge;\n"
            "      proxy_cache_key $uri;\n"
            "      proxy_cache_valid 200 30d;\n"
            "      proxy_pass %8;\n"
            "    }\n"
            "    location / {\n"
            "      proxy_pass %8%9/;\n"
            "    }\n"
            "  }\n"
            "}\n")
            .arg(dir, options.maxSize, origin.server(), listen, origin.authority(),
                 tlsLines(origin, authorities), QLatin1String(kEdgeSliceSize), upstream, base);
    result.ok = true;
    return result;
}
