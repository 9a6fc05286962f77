package client

import "net/http"

func fetch() (*http.Response, error) {
	return http.Get("http://example.invalid/status")
}
