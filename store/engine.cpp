#include "engine.h"

std::unique_ptr<Engine> Engine::create(const TableAddress &address)
{
    return address.isServer() ? postgresEngine(address.connection()) : sqliteEngine(address.path());
}
