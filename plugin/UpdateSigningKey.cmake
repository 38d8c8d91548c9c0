# The maker's public key that downloaded packages must be signed with: a PEM
# file holding one ECDSA P-256 public key and nothing secret. Anything else
# stops the build, saying why: a private key would be compiled into every
# copy of the program, and a key of another kind would refuse every package.
#
# plugin/CMakeLists.txt includes this file and calls the function; run alone,
# it checks the file named by LUMAVERA_UPDATE_SIGNING_KEY_FILE:
#   cmake -DLUMAVERA_UPDATE_SIGNING_KEY_FILE=key.pem -P plugin/UpdateSigningKey.cmake

# The base64 body of every uncompressed P-256 SubjectPublicKeyInfo (91 bytes)
# is 124 characters and begins with the same algorithm and curve identifiers.
set(LUMAVERA_P256_KEY_PREFIX "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE")
set(LUMAVERA_P256_KEY_LENGTH 124)

# Sets out_var to the key's base64 body, without line breaks.
function(lumavera_read_update_signing_key file out_var)
    set(what "LUMAVERA_UPDATE_SIGNING_KEY_FILE (${file})")

    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
        message(FATAL_ERROR "${what} is not a file")
    endif()

    file(READ "${file}" pem)

    if(pem MATCHES "PRIVATE KEY")
        message(FATAL_ERROR "${what} holds a private key: give the public key only "
                            "(openssl pkey -in private.pem -pubout -out public.pem)")
    endif()

    string(REGEX MATCHALL "-----BEGIN PUBLIC KEY-----" begins "${pem}")
    string(REGEX MATCHALL "-----END PUBLIC KEY-----" ends "${pem}")
    list(LENGTH begins begin_count)
    list(LENGTH ends end_count)
    string(FIND "${pem}" "-----BEGIN PUBLIC KEY-----" begin_at)
    string(FIND "${pem}" "-----END PUBLIC KEY-----" end_at)

    if(NOT begin_count EQUAL 1 OR NOT end_count EQUAL 1 OR end_at LESS begin_at)
        message(FATAL_ERROR "${what} must hold exactly one -----BEGIN PUBLIC KEY----- / "
                            "-----END PUBLIC KEY----- pair")
    endif()

    math(EXPR body_at "${begin_at} + 26")
    math(EXPR body_length "${end_at} - ${body_at}")
    string(SUBSTRING "${pem}" ${body_at} ${body_length} body)
    string(REGEX REPLACE "[\r\n\t ]" "" body "${body}")
    string(LENGTH "${body}" length)

    if(NOT length EQUAL LUMAVERA_P256_KEY_LENGTH OR NOT body MATCHES "^${LUMAVERA_P256_KEY_PREFIX}[A-Za-z0-9+/]+==$")
        message(FATAL_ERROR "${what} is not an uncompressed ECDSA P-256 public key (an RSA, P-384 or other "
                            "key would refuse every package)")
    endif()

    set(${out_var} "${body}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    lumavera_read_update_signing_key("${LUMAVERA_UPDATE_SIGNING_KEY_FILE}" key)
    message(STATUS "ECDSA P-256 public key ${key}")
endif()
