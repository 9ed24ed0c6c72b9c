/*
 * Checks a server's DER certificate chain against the PEM authorities from HttpExtraCaPem alone,
 * separately from any verification curl does. It builds a throwaway OpenSSL store from that PEM
 * text and parses the first DER entry as the leaf and the rest as untrusted intermediates. OpenSSL
 * then verifies the chain with the server purpose and the host bound in. The deleters free every
 * OpenSSL object on every return path.
 */
#include "launcher/net/PublisherAuthority.h"

#include "launcher/net/CurlSession.h"

#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Yields null when the bytes do not parse as a certificate.
std::unique_ptr<X509, X509Free> FromDer(const QByteArray& der)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
}

} // namespace

bool ChainLeadsToPublisherAuthority(const QList<QByteArray>& derChain, const QString& host)
{
    const QByteArray authorities = HttpExtraCaPem();
    if (authorities.isEmpty() || derChain.isEmpty() || host.isEmpty())
        return false;
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<BIO, BioFree> pem(
        BIO_new_mem_buf(authorities.constData(), static_cast<int>(authorities.size())));
    if (!store || !pem)
        return false;
    int added = 0;
    // The store takes its own reference to each certificate it adds, so the parsed copy is freed
    // either way; only accepted authorities count toward added.
    while (X509* authority = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)) {
        added += X509_STORE_add_cert(store.get(), authority) == 1 ? 1 : 0;
        X509_free(authority);
    }
    ERR_clear_error(); // the end of the PEM text is reported as an error
    const auto leaf = FromDer(derChain.first());
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    if (added == 0 || !leaf || !intermediates)
        return false;
    for (qsizetype i = 1; i < derChain.size(); ++i) {
        // The stack owns a certificate only once the push succeeds; an intermediate that fails to
        // parse is skipped, and verification alone decides whether the chain still reaches an
        // authority.
        if (auto certificate = FromDer(derChain[i]);
            certificate && sk_X509_push(intermediates.get(), certificate.get()) > 0)
            certificate.release();
    }
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1)
        return false;
    X509_VERIFY_PARAM* check = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(check, X509_PURPOSE_SSL_SERVER);
    const QByteArray name = host.toUtf8();
    // An address is matched against the certificate's addresses, a name against its names.
    const bool nameSet =
        X509_VERIFY_PARAM_set1_ip_asc(check, name.constData()) == 1 ||
        X509_VERIFY_PARAM_set1_host(check, name.constData(), static_cast<size_t>(name.size())) == 1;
    const bool trusted = nameSet && X509_verify_cert(context.get()) == 1;
    // Clears any errors a failed verification left queued, so later OpenSSL calls on this thread
    // do not pick them up.
    ERR_clear_error();
    return trusted;
}
