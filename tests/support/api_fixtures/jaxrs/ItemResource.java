package com.acme.items;

@Path("/items")
public class ItemResource {

    @GET
    @Path("/{id}")
    public Item find(@PathParam("id") String id) {
        return store.find(id);
    }

    @GET
    public List<Item> list() {
        return store.all();
    }
}
