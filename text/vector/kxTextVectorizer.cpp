/*
 * Holds the NewVectorizer hook, which starts as, and is reset to, a factory that answers nil.
 */
#include "text/vector/kxTextVectorizer.h"

namespace tamrel {

namespace {
TRef<TVectorizer> NoVectorizer() { return nullptr; }
}  // namespace

TVectorizerFactory NewVectorizer = TVectorizerFactory::Of<&NoVectorizer>();

void ResetVectorizerFactory() { NewVectorizer = TVectorizerFactory::Of<&NoVectorizer>(); }

}  // namespace tamrel
