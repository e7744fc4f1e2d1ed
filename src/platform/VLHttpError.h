// Not part of the public interface.
//
// The codes an HTTP request fails with are WinHTTP's (callers compare them),
// whatever does the work underneath. Every file of the HTTP stack names them
// from here; the transport maps its own results onto them in one table.
#pragma once

namespace VELLORA {

enum HttpError : int {
    kHttpErrorNoMemory = 8,                  // ERROR_NOT_ENOUGH_MEMORY
    kHttpErrorTimeout = 12002,               // ERROR_WINHTTP_TIMEOUT
    kHttpErrorInternal = 12004,              // ERROR_WINHTTP_INTERNAL_ERROR
    kHttpErrorInvalidUrl = 12005,            // ERROR_WINHTTP_INVALID_URL
    kHttpErrorUnrecognizedScheme = 12006,    // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
    kHttpErrorNameNotResolved = 12007,       // ERROR_WINHTTP_NAME_NOT_RESOLVED
    kHttpErrorCancelled = 12017,             // ERROR_WINHTTP_OPERATION_CANCELLED
    kHttpErrorIncorrectHandleState = 12019,  // ERROR_WINHTTP_INCORRECT_HANDLE_STATE
    kHttpErrorCannotConnect = 12029,         // ERROR_WINHTTP_CANNOT_CONNECT
    kHttpErrorConnectionError = 12030,       // ERROR_WINHTTP_CONNECTION_ERROR
    kHttpErrorInvalidResponse = 12152,       // ERROR_WINHTTP_INVALID_SERVER_RESPONSE
    kHttpErrorSecureFailure = 12175,         // ERROR_WINHTTP_SECURE_FAILURE
    kHttpErrorResponseTooLarge = 12184,      // ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW
};

} // namespace VELLORA
