#pragma once

class AuthHandler;
class SubscribeHandler;
class service;

// The connection sits below the account: it hears of sign-ins and keeps its
// node choices through what is linked here, not by reaching up.
namespace ConnectionLinks {

// Once per connection object.
void attach(service& connection, AuthHandler& auth, SubscribeHandler& catalogue);
// With the account's singletons.
void attach(service& connection);

} // namespace ConnectionLinks
