use axum::{routing::get, Router};

fn app() -> Router {
    Router::new()
        .route("/", get(list).post(create))
}
