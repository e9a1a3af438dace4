#include "os/gnome_desktop/glib_owned.h"
#include "os/gnome_desktop/gnome_desktop.h"

#include <QStringDecoder>
#include <libsecret/secret.h>

namespace tolva {

namespace {

const SecretSchema* tolvaSchema() {
    static const SecretSchema schema = {
        "Tolva",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// GError owner; the message may name the D-Bus peer but never carries a secret.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) {
            g_error_free(error);
        }
    }
    QString message() const { return error ? QString::fromUtf8(error->message) : QString(); }
};

// The attribute table that identifies one item.
struct ItemAttributes {
    ItemAttributes(const QString& service, const QString& account) {
        const QByteArray serviceUtf8 = service.toUtf8();
        const QByteArray accountUtf8 = account.toUtf8();
        table = secret_attributes_build(tolvaSchema(), "service", serviceUtf8.constData(), "account",
                                        accountUtf8.constData(), nullptr);
    }
    ~ItemAttributes() {
        if (table) {
            g_hash_table_unref(table);
        }
    }
    ItemAttributes(const ItemAttributes&) = delete;
    ItemAttributes& operator=(const ItemAttributes&) = delete;

    GHashTable* table = nullptr;
};

// libsecret keeps a secret value's bytes in non-swappable memory and wipes them
// when the last reference goes.
using SecretValueHolder = GlibOwned<SecretValue, secret_value_unref>;

const char* const kTextContentType = "text/plain";

// One libsecret operation after another on a private main context of the calling
// thread, all under one cancellable: each step waits for its answer until its
// limit passes, and then the whole call is cancelled. libsecret finishes a
// cancelled step at once (the bus call is dropped on our side), so a keyring
// that never answers costs the limit and no more.
class BoundedCall {
public:
    BoundedCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
    }
    ~BoundedCall() {
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool timedOut() const { return timedOut_; }

    // Starts a step with `begin(cancellable, callback, data)` and waits for its
    // result (owned by the caller); none when the call was cancelled before.
    template<typename Begin> GAsyncResult* run(std::chrono::milliseconds limit, Begin begin) {
        if (g_cancellable_is_cancelled(cancellable_)) {
            return nullptr;
        }
        GAsyncResult* result = nullptr;
        begin(cancellable_, &BoundedCall::finished, &result);
        GSource* timeout = g_timeout_source_new(static_cast<guint>(limit.count()));
        g_source_set_callback(timeout, &BoundedCall::expire, this, nullptr);
        g_source_attach(timeout, context_);
        while (!result) {
            g_main_context_iteration(context_, TRUE);
        }
        g_source_destroy(timeout);
        g_source_unref(timeout);
        return result;
    }

private:
    static void finished(GObject*, GAsyncResult* result, gpointer data) {
        *static_cast<GAsyncResult**>(data) = G_ASYNC_RESULT(g_object_ref(result));
    }
    static gboolean expire(gpointer data) {
        auto* call = static_cast<BoundedCall*>(data);
        call->timedOut_ = true;
        g_cancellable_cancel(call->cancellable_);
        return G_SOURCE_REMOVE;
    }

    GMainContext* const context_;
    GCancellable* const cancellable_;
    bool timedOut_ = false;
};

using ResultHolder = GlibOwned<GAsyncResult, g_object_unref>;

// The shared Secret Service proxy with a session open; none (and `error` set
// unless the call timed out) when the service cannot be had.
SecretService* connectedService(BoundedCall& call, std::chrono::milliseconds limit, GError** error) {
    const ResultHolder connected(
        call.run(limit, [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, done, data);
        }));
    return connected.get() ? secret_service_get_finish(connected.get(), error) : nullptr;
}

void freeItems(GList* items) {
    g_list_free_full(items, g_object_unref);
}

// The secret's text; none for another content type or bytes that are not UTF-8.
std::optional<QString> textOf(SecretValue* value) {
    const char* contentType = secret_value_get_content_type(value);
    if (contentType && qstrcmp(contentType, kTextContentType) != 0) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Why `call` failed: the keyring's own error, else what its silence means.
KeychainFailure failureOf(const BoundedCall& call, const ErrorHolder& error) {
    if (call.timedOut()) {
        return {KeychainRead::Outcome::notResponding,
                error.error ? error.message() : QStringLiteral("the keyring is not responding")};
    }
    return {KeychainRead::Outcome::unavailable,
            error.error ? error.message() : QStringLiteral("the keyring refused the call")};
}

} // namespace

std::expected<void, KeychainFailure>
GnomeDesktop::storeSecret(const QString& service, const QString& account, const QString& secret,
                          const SecretServiceKeychain::Limits& limits) const {
    const ItemAttributes attributes(service, account);
    const QByteArray secretUtf8 = secret.toUtf8();
    const QByteArray label = (service + u' ' + account).toUtf8();
    // The explicit length keeps a secret with a NUL character whole.
    const SecretValueHolder value(
        secret_value_new(secretUtf8.constData(), secretUtf8.size(), kTextContentType));
    BoundedCall call;
    ErrorHolder error;
    SecretService* const connected = connectedService(call, limits.answerLimit, &error.error);
    gboolean stored = FALSE;
    if (connected) {
        // A locked default collection shows the keyring's prompt here.
        const ResultHolder done(call.run(
            limits.promptLimit, [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
                secret_service_store(connected, tolvaSchema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                     label.constData(), value.get(), cancellable, callback, data);
            }));
        stored = done.get() && secret_service_store_finish(connected, done.get(), &error.error);
        g_object_unref(connected);
    }
    if (!stored) {
        return std::unexpected(failureOf(call, error));
    }
    return {};
}

std::expected<KeychainRead, KeychainFailure>
GnomeDesktop::readSecret(const QString& service, const QString& account, bool unlock,
                         const SecretServiceKeychain::Limits& limits) const {
    const ItemAttributes attributes(service, account);
    BoundedCall call;
    ErrorHolder error;
    SecretService* const connected = connectedService(call, limits.answerLimit, &error.error);
    if (!connected) {
        return std::unexpected(failureOf(call, error));
    }
    const auto search = [&](GError** failure) -> std::optional<GList*> {
        const ResultHolder found(call.run(
            limits.answerLimit, [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
                secret_service_search(connected, tolvaSchema(), attributes.table, SECRET_SEARCH_LOAD_SECRETS,
                                      cancellable, callback, data);
            }));
        if (!found.get()) {
            return std::nullopt;
        }
        GList* items = secret_service_search_finish(connected, found.get(), failure);
        if (*failure) {
            return std::nullopt;
        }
        return items;
    };
    std::optional<GList*> items = search(&error.error);
    if (items && *items && unlock && secret_item_get_locked(SECRET_ITEM((*items)->data))) {
        // The keyring asks the user; whatever the answer, the item is read again.
        GList* const locked = g_list_copy(*items);
        const ResultHolder unlocked(call.run(
            limits.promptLimit, [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
                secret_service_unlock(connected, locked, cancellable, callback, data);
            }));
        g_list_free(locked);
        ErrorHolder unlockError;
        if (unlocked.get()) {
            secret_service_unlock_finish(connected, unlocked.get(), nullptr, &unlockError.error);
        }
        freeItems(*items);
        items = search(&error.error);
    }
    g_object_unref(connected);
    if (!items) {
        return std::unexpected(failureOf(call, error));
    }
    if (!*items) {
        return KeychainRead{};
    }
    auto* const item = SECRET_ITEM((*items)->data);
    KeychainRead read{KeychainRead::Outcome::locked, std::nullopt};
    if (!secret_item_get_locked(item)) {
        const SecretValueHolder value(secret_item_get_secret(item));
        // A value that is not text is unreadable, which is no value.
        read = KeychainRead{};
        if (value.get()) {
            if (std::optional<QString> text = textOf(value.get())) {
                read = KeychainRead{KeychainRead::Outcome::found, std::move(text)};
            }
        }
    }
    freeItems(*items);
    return read;
}

std::expected<void, KeychainFailure>
GnomeDesktop::clearSecret(const QString& service, const QString& account,
                          const SecretServiceKeychain::Limits& limits) const {
    const ItemAttributes attributes(service, account);
    BoundedCall call;
    ErrorHolder error;
    SecretService* const connected = connectedService(call, limits.answerLimit, &error.error);
    bool cleared = false;
    if (connected) {
        const ResultHolder done(call.run(
            limits.answerLimit, [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
                secret_service_clear(connected, tolvaSchema(), attributes.table, cancellable, callback, data);
            }));
        // False without an error only means there was nothing to remove.
        if (done.get()) {
            secret_service_clear_finish(connected, done.get(), &error.error);
            cleared = !error.error;
        }
        g_object_unref(connected);
    }
    if (!cleared) {
        return std::unexpected(failureOf(call, error));
    }
    return {};
}

} // namespace tolva
