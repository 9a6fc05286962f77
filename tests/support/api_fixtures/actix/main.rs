use actix_web::{post, HttpResponse};

#[post("/items")]
async fn create() -> HttpResponse {
    HttpResponse::Ok().finish()
}
