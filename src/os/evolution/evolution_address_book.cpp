/*
 * Looks up contacts in the user's default address book with one blocking query per call. Each call
 * opens its own session, connects a client to the default source, sends a name expression and
 * copies the contacts found into plain cards, so nothing of the library's outlives the call. A
 * failure on the way to the query is reported as a service or connection failure, a failed query
 * as an operation failure.
 */
#include "os/evolution/evolution_session.h"
#include "os/evolution/evolution_stores.h"

#include <iterator>
#include <libebook/libebook.h>

namespace tolva {

namespace {

// Takes an untyped pointer because both list links and e_contact_get_const hand one out; null, an
// unset field, becomes a null QString.
QString text(const void* value) {
    return value ? QString::fromUtf8(static_cast<const char*>(value)) : QString();
}

// A multi-valued field's values (e-mail addresses, phone numbers), in order.
QStringList texts(EContact* contact, EContactField field) {
    QStringList values;
    auto* list = static_cast<GList*>(e_contact_get(contact, field));
    for (GList* link = list; link; link = link->next) {
        values.append(text(link->data));
    }
    // For a multi-valued field e_contact_get returns a list whose strings belong to the caller, so
    // links and strings are both freed here.
    g_list_free_full(list, g_free);
    return values;
}

// The contacts whose given, family, full or nick name contains `query`. The
// library writes the value into the expression, quoted as its syntax needs.
QByteArray nameQuery(const QString& query) {
    const QByteArray value = query.toUtf8();
    EBookQuery* parts[] = {
        e_book_query_field_test(E_CONTACT_FULL_NAME, E_BOOK_QUERY_CONTAINS, value.constData()),
        e_book_query_field_test(E_CONTACT_GIVEN_NAME, E_BOOK_QUERY_CONTAINS, value.constData()),
        e_book_query_field_test(E_CONTACT_FAMILY_NAME, E_BOOK_QUERY_CONTAINS, value.constData()),
        e_book_query_field_test(E_CONTACT_NICKNAME, E_BOOK_QUERY_CONTAINS, value.constData()),
    };
    // TRUE hands the parts over to the combined query, so the single unref below releases them
    // too.
    EBookQuery* any = e_book_query_or(int(std::size(parts)), parts, TRUE);
    gchar* sexp = e_book_query_to_string(any);
    QByteArray expression(sexp);
    g_free(sexp);
    e_book_query_unref(any);
    return expression;
}

} // namespace

PersonalDataResult<QList<ContactCard>>
EvolutionAddressBook::contactsMatchingName(const QString& query) const {
    // Declared first so that it is destroyed last, after the client created under its main context
    // has been released.
    PersonalDataResult<std::unique_ptr<EvolutionSession>> session = EvolutionSession::open();
    if (!session) {
        return std::unexpected(session.error());
    }
    ESource* source = (*session)->refDefault(EvolutionSession::Default::addressBook);
    if (!source) {
        return std::unexpected(PersonalDataFailure{PersonalDataFailure::Kind::connectionFailed,
                                                   QStringLiteral("no default address book is configured")});
    }
    GError* error = nullptr;
    EClient* client = e_book_client_connect_sync(source, EvolutionSession::kConnectSeconds, nullptr, &error);
    g_object_unref(source);
    if (!client) {
        return std::unexpected(PersonalDataFailure{PersonalDataFailure::Kind::connectionFailed,
                                                   EvolutionSession::takeMessage(error)});
    }
    GSList* found = nullptr;
    // The temporary expression lives until the end of this statement, so its bytes stay valid
    // throughout the synchronous call.
    const gboolean fetched = e_book_client_get_contacts_sync(
        E_BOOK_CLIENT(client), nameQuery(query).constData(), &found, nullptr, &error);
    g_object_unref(client);
    if (!fetched) {
        return std::unexpected(PersonalDataFailure{PersonalDataFailure::Kind::operationFailed,
                                                   EvolutionSession::takeMessage(error)});
    }
    QList<ContactCard> cards;
    for (GSList* link = found; link; link = link->next) {
        EContact* contact = E_CONTACT(link->data);
        cards.append(ContactCard{
            .givenName = text(e_contact_get_const(contact, E_CONTACT_GIVEN_NAME)),
            .familyName = text(e_contact_get_const(contact, E_CONTACT_FAMILY_NAME)),
            .organization = text(e_contact_get_const(contact, E_CONTACT_ORG)),
            .emailAddresses = texts(contact, E_CONTACT_EMAIL),
            .phoneNumbers = texts(contact, E_CONTACT_TEL),
        });
    }
    // The cards hold copies, so the list and its contact references can go.
    g_slist_free_full(found, g_object_unref);
    return cards;
}

} // namespace tolva
